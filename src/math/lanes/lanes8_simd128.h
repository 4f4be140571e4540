// Eight float lanes in two WebAssembly SIMD128 registers. WebAssembly has IEEE division and
// square root but no fused multiply-add: the fused operations are fmaViaDouble's (in
// fma_rounded.h, with the reason it gives fmaf's numbers), in pairs of double lanes. One of
// the lane types the kernels are written over (lanes8.h).
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

#include "math/scalar.h"

#define MELLARIN_LANE_FN
// The small operations are always inlined: a call passes V3 and F through memory here.
#define MELLARIN_LANE_OP __attribute__((always_inline)) inline

namespace mellarin {
namespace lanes8_simd128 {

struct F {
    v128_t lo;
    v128_t hi;
};
struct I {
    v128_t lo;
    v128_t hi;
};
struct M {
    v128_t lo;
    v128_t hi;
};

MELLARIN_LANE_OP F splat(float x) {
    return F{wasm_f32x4_splat(x), wasm_f32x4_splat(x)};
}
MELLARIN_LANE_OP F load(const float* p) {
    return F{wasm_v128_load(p), wasm_v128_load(p + 4)};
}
MELLARIN_LANE_OP void store(float* p, F a) {
    wasm_v128_store(p, a.lo);
    wasm_v128_store(p + 4, a.hi);
}
// The first four lanes only.
MELLARIN_LANE_OP void storeLow(float* p, F a) {
    wasm_v128_store(p, a.lo);
}
MELLARIN_LANE_OP F add(F a, F b) {
    return F{wasm_f32x4_add(a.lo, b.lo), wasm_f32x4_add(a.hi, b.hi)};
}
MELLARIN_LANE_OP F sub(F a, F b) {
    return F{wasm_f32x4_sub(a.lo, b.lo), wasm_f32x4_sub(a.hi, b.hi)};
}
MELLARIN_LANE_OP F mul(F a, F b) {
    return F{wasm_f32x4_mul(a.lo, b.lo), wasm_f32x4_mul(a.hi, b.hi)};
}
MELLARIN_LANE_OP F div(F a, F b) {
    return F{wasm_f32x4_div(a.lo, b.lo), wasm_f32x4_div(a.hi, b.hi)};
}
MELLARIN_LANE_OP F root(F a) {
    return F{wasm_f32x4_sqrt(a.lo), wasm_f32x4_sqrt(a.hi)};
}
MELLARIN_LANE_OP F absolute(F a) {
    return F{wasm_f32x4_abs(a.lo), wasm_f32x4_abs(a.hi)};
}

// fmaViaDouble on two lanes held as doubles.
MELLARIN_LANE_OP v128_t fmaDoublePair(v128_t xy, v128_t z) {
    v128_t r = wasm_f64x2_add(xy, z);
    const v128_t bb = wasm_f64x2_sub(r, xy);
    const v128_t err =
        wasm_f64x2_add(wasm_f64x2_sub(xy, wasm_f64x2_sub(r, bb)), wasm_f64x2_sub(z, bb));
    const v128_t magnitude = wasm_f64x2_abs(r);
    // Halfway below 2^-126: magnitude * 2^150 an odd integer.
    const v128_t t = wasm_f64x2_mul(magnitude, wasm_f64x2_splat(0x1p150));
    const v128_t half = wasm_f64x2_mul(t, wasm_f64x2_splat(0.5));
    const v128_t odd = wasm_v128_and(wasm_f64x2_eq(t, wasm_f64x2_floor(t)),
                                     wasm_f64x2_ne(half, wasm_f64x2_floor(half)));
    const v128_t low = wasm_v128_and(r, wasm_i64x2_splat(0x1FFFFFFF));
    const v128_t pattern = wasm_i64x2_eq(low, wasm_i64x2_splat(0x10000000));
    const v128_t small = wasm_f64x2_lt(magnitude, wasm_f64x2_splat(0x1p-126));
    const v128_t halfway = wasm_v128_bitselect(odd, pattern, small);
    const v128_t nudge = wasm_v128_and(
        wasm_v128_and(halfway, wasm_f64x2_ne(err, wasm_f64x2_splat(0.0))),
        wasm_v128_and(wasm_f64x2_le(magnitude, wasm_f64x2_splat(0x1.fffffffffffffp1023)),
                      wasm_f64x2_ne(r, wasm_f64x2_splat(0.0))));
    // Away from zero (bits + 1) where err has r's sign, else towards it (bits - 1).
    const v128_t same_sign = wasm_v128_not(wasm_i64x2_shr(wasm_v128_xor(err, r), 63));
    const v128_t step = wasm_v128_bitselect(wasm_i64x2_splat(1), wasm_i64x2_splat(-1), same_sign);
    r = wasm_i64x2_add(r, wasm_v128_and(step, nudge));
    return r;
}

// What fmaDoublePair may change: a sum on a float halfway pattern (its low 29 bits 1 followed
// by 28 zeros, all in the low word), or one below the smallest normal float but not below
// 2^-1022 (the high word's magnitude, less one, under that of 2^-126, which leaves out zero and
// the double subnormals, far below every halfway point). Elsewhere rounding the sum to float
// already gives fmaf's number. Kept over several fused operations as two running minima, so
// that each operation adds few instructions and one test at the end decides for all of them:
// the low words shifted left by 3 (signed: INT32_MIN only for the pattern) and the high words'
// magnitudes less one (unsigned).
struct Suspects {
    v128_t pattern;
    v128_t below;
};
MELLARIN_LANE_OP Suspects noSuspects() {
    return Suspects{wasm_i32x4_splat(INT32_MAX), wasm_i32x4_splat(-1)};
}
// The four sums lo, hi (two doubles each) added to s.
MELLARIN_LANE_OP void addSuspects(Suspects* s, v128_t lo, v128_t hi) {
    const v128_t low_words = wasm_i32x4_shuffle(lo, hi, 0, 2, 4, 6);
    const v128_t high_words = wasm_i32x4_shuffle(lo, hi, 1, 3, 5, 7);
    s->pattern = wasm_i32x4_min(s->pattern, wasm_i32x4_shl(low_words, 3));
    s->below = wasm_u32x4_min(
        s->below, wasm_i32x4_sub(wasm_v128_and(high_words, wasm_i32x4_splat(0x7FFFFFFF)),
                                 wasm_i32x4_splat(1)));
}
MELLARIN_LANE_OP bool anySuspect(Suspects s) {
    // below <= limit unsigned as min(below, limit) == below.
    const v128_t small =
        wasm_i32x4_eq(wasm_u32x4_min(s.below, wasm_i32x4_splat(0x38100000 - 2)), s.below);
    return wasm_v128_any_true(
        wasm_v128_or(wasm_i32x4_eq(s.pattern, wasm_i32x4_splat(INT32_MIN)), small));
}

// a * b + c in four lanes from their double products and sums rounded to float: fmaf's number
// in each lane that this adds to no suspect.
MELLARIN_LANE_OP v128_t fmaQuadQuick(v128_t a, v128_t b, v128_t c, Suspects* suspects) {
    const v128_t a_hi = wasm_i32x4_shuffle(a, a, 2, 3, 0, 1);
    const v128_t b_hi = wasm_i32x4_shuffle(b, b, 2, 3, 0, 1);
    const v128_t c_hi = wasm_i32x4_shuffle(c, c, 2, 3, 0, 1);
    const v128_t lo = wasm_f64x2_add(
        wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(a), wasm_f64x2_promote_low_f32x4(b)),
        wasm_f64x2_promote_low_f32x4(c));
    const v128_t hi = wasm_f64x2_add(
        wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(a_hi), wasm_f64x2_promote_low_f32x4(b_hi)),
        wasm_f64x2_promote_low_f32x4(c_hi));
    addSuspects(suspects, lo, hi);
    return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(lo), wasm_f32x4_demote_f64x2_zero(hi), 0,
                              1, 4, 5);
}

// fmaViaDouble in four lanes, the correction computed wherever it applies. Out of line, as it
// is rarely needed; its lane values pass in registers.
inline __attribute__((noinline)) v128_t fmaQuadExact(v128_t a, v128_t b, v128_t c) {
    const v128_t a_hi = wasm_i32x4_shuffle(a, a, 2, 3, 0, 1);
    const v128_t b_hi = wasm_i32x4_shuffle(b, b, 2, 3, 0, 1);
    const v128_t c_hi = wasm_i32x4_shuffle(c, c, 2, 3, 0, 1);
    const v128_t lo = fmaDoublePair(
        wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(a), wasm_f64x2_promote_low_f32x4(b)),
        wasm_f64x2_promote_low_f32x4(c));
    const v128_t hi = fmaDoublePair(
        wasm_f64x2_mul(wasm_f64x2_promote_low_f32x4(a_hi), wasm_f64x2_promote_low_f32x4(b_hi)),
        wasm_f64x2_promote_low_f32x4(c_hi));
    return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(lo), wasm_f32x4_demote_f64x2_zero(hi), 0,
                              1, 4, 5);
}

// The quick form on eight lanes: fmadd's number in each lane unless it adds a suspect; a caller
// that finds one computes again with fmaddExact. Several quick operations share one test that
// way (math/lanes/vec3_lanes.inl): on x64 a test and its branch cost more than the sum, and
// every branch to a call makes the engine keep the caller's values in memory.
MELLARIN_LANE_OP F fmaddQuick(F a, F b, F c, Suspects* suspects) {
    return F{fmaQuadQuick(a.lo, b.lo, c.lo, suspects), fmaQuadQuick(a.hi, b.hi, c.hi, suspects)};
}
MELLARIN_LANE_OP F fmsubQuick(F a, F b, F c, Suspects* suspects) {
    return fmaddQuick(a, b, F{wasm_f32x4_neg(c.lo), wasm_f32x4_neg(c.hi)}, suspects);
}

// fmadd and fmsub computed the slow way in every lane, for a caller whose quick forms found a
// suspect.
MELLARIN_LANE_OP F fmaddExact(F a, F b, F c) {
    return F{fmaQuadExact(a.lo, b.lo, c.lo), fmaQuadExact(a.hi, b.hi, c.hi)};
}
MELLARIN_LANE_OP F fmsubExact(F a, F b, F c) {
    return fmaddExact(a, b, F{wasm_f32x4_neg(c.lo), wasm_f32x4_neg(c.hi)});
}

// The correction is rarely needed (a random sum hits the pattern once in 2^29, sums that cancel
// to 25 bits far more often): one test for all eight lanes before computing it.
MELLARIN_LANE_OP F fmadd(F a, F b, F c) {
    Suspects suspects = noSuspects();
    const F quick = fmaddQuick(a, b, c, &suspects);
    if (__builtin_expect(!anySuspect(suspects), 1)) return quick;
    return fmaddExact(a, b, c);
}
MELLARIN_LANE_OP F fmsub(F a, F b, F c) {
    return fmadd(a, b, F{wasm_f32x4_neg(c.lo), wasm_f32x4_neg(c.hi)});
}
MELLARIN_LANE_OP F fnmadd(F a, F b, F c) {
    return fmadd(F{wasm_f32x4_neg(a.lo), wasm_f32x4_neg(a.hi)}, b, c);
}
MELLARIN_LANE_OP F fromInt(I a) {
    return F{wasm_f32x4_convert_i32x4(a.lo), wasm_f32x4_convert_i32x4(a.hi)};
}
MELLARIN_LANE_OP I splatInt(int32_t x) {
    return I{wasm_i32x4_splat(x), wasm_i32x4_splat(x)};
}
MELLARIN_LANE_OP I loadInt(const int32_t* p) {
    return I{wasm_v128_load(p), wasm_v128_load(p + 4)};
}
MELLARIN_LANE_OP I countFrom(int32_t x) {
    return I{wasm_i32x4_make(x, x + 1, x + 2, x + 3), wasm_i32x4_make(x + 4, x + 5, x + 6, x + 7)};
}
MELLARIN_LANE_OP M notLess(F a, F b) {
    return M{wasm_v128_not(wasm_f32x4_lt(a.lo, b.lo)), wasm_v128_not(wasm_f32x4_lt(a.hi, b.hi))};
}
MELLARIN_LANE_OP M notGreater(F a, F b) {
    return M{wasm_v128_not(wasm_f32x4_gt(a.lo, b.lo)), wasm_v128_not(wasm_f32x4_gt(a.hi, b.hi))};
}
MELLARIN_LANE_OP M lessEqual(F a, F b) {
    return M{wasm_f32x4_le(a.lo, b.lo), wasm_f32x4_le(a.hi, b.hi)};
}
MELLARIN_LANE_OP M both(M a, M b) {
    return M{wasm_v128_and(a.lo, b.lo), wasm_v128_and(a.hi, b.hi)};
}
MELLARIN_LANE_OP F select(M m, F a, F b) {
    return F{wasm_v128_bitselect(a.lo, b.lo, m.lo), wasm_v128_bitselect(a.hi, b.hi, m.hi)};
}
MELLARIN_LANE_OP uint32_t laneBits(M m) {
    return wasm_i32x4_bitmask(m.lo) | (wasm_i32x4_bitmask(m.hi) << 4);
}

// table[index[i]] in lane i (every index in 0 .. 7).
MELLARIN_LANE_OP F lookup(const float* table, I index) {
    int32_t at[8];
    wasm_v128_store(at, index.lo);
    wasm_v128_store(at + 4, index.hi);
    float picked[8];
    for (int i = 0; i < 8; ++i) picked[i] = table[at[i]];
    return load(picked);
}

MELLARIN_LANE_OP M less(F a, F b) {
    return M{wasm_f32x4_lt(a.lo, b.lo), wasm_f32x4_lt(a.hi, b.hi)};
}
MELLARIN_LANE_OP M greaterEqual(F a, F b) {
    return M{wasm_f32x4_ge(a.lo, b.lo), wasm_f32x4_ge(a.hi, b.hi)};
}
MELLARIN_LANE_OP M zeroBytes(const uint8_t* p) {
    const v128_t wide = wasm_u16x8_extend_low_u8x16(wasm_v128_load64_zero(p));
    const v128_t zero = wasm_i32x4_splat(0);
    return M{wasm_i32x4_eq(wasm_u32x4_extend_low_u16x8(wide), zero),
             wasm_i32x4_eq(wasm_u32x4_extend_high_u16x8(wide), zero)};
}

MELLARIN_LANE_OP M either(M a, M b) {
    return M{wasm_v128_or(a.lo, b.lo), wasm_v128_or(a.hi, b.hi)};
}
MELLARIN_LANE_OP M butNot(M a, M b) {
    return M{wasm_v128_andnot(b.lo, a.lo), wasm_v128_andnot(b.hi, a.hi)};
}
MELLARIN_LANE_OP I selectInt(M m, I a, I b) {
    return I{wasm_v128_bitselect(a.lo, b.lo, m.lo), wasm_v128_bitselect(a.hi, b.hi, m.hi)};
}
MELLARIN_LANE_OP void storeInt(int32_t* p, I a) {
    wasm_v128_store(p, a.lo);
    wasm_v128_store(p + 4, a.hi);
}
MELLARIN_LANE_OP M noLanes() {
    return M{wasm_i32x4_splat(0), wasm_i32x4_splat(0)};
}

#include "math/lanes/lanes8_by_lane.inl"

// a[i] * k in each lane, wrapping.
MELLARIN_LANE_OP I mulInt(I a, int32_t k) {
    const v128_t m = wasm_i32x4_splat(k);
    return I{wasm_i32x4_mul(a.lo, m), wasm_i32x4_mul(a.hi, m)};
}
// a[i] <= b as unsigned numbers.
MELLARIN_LANE_OP M atMostUnsigned(I a, int32_t b) {
    const v128_t m = wasm_i32x4_splat(b);
    return M{wasm_u32x4_le(a.lo, m), wasm_u32x4_le(a.hi, m)};
}
// clampByte (math/scalar.h) of four lanes: inside [0, 255) the truncation plus one when the
// exact remainder is at least 0.5; otherwise 255, but 0 below 0 (NaN is not below 0).
MELLARIN_LANE_OP v128_t clampByteQuad(v128_t value) {
    const v128_t zero = wasm_f32x4_splat(0.0f);
    const v128_t inside =
        wasm_v128_and(wasm_f32x4_ge(value, zero), wasm_f32x4_lt(value, wasm_f32x4_splat(255.0f)));
    const v128_t whole = wasm_i32x4_trunc_sat_f32x4(value);
    const v128_t remainder = wasm_f32x4_sub(value, wasm_f32x4_convert_i32x4(whole));
    const v128_t up = wasm_f32x4_ge(remainder, wasm_f32x4_splat(0.5f));  // all ones: -1
    const v128_t rounded = wasm_i32x4_sub(whole, up);
    const v128_t outside = wasm_v128_andnot(wasm_i32x4_splat(255), wasm_f32x4_lt(value, zero));
    return wasm_v128_bitselect(rounded, outside, inside);
}
MELLARIN_LANE_OP I clampBytes(F a) {
    return I{clampByteQuad(a.lo), clampByteQuad(a.hi)};
}

MELLARIN_LANE_OP M greater(F a, F b) {
    return less(b, a);
}
// The minimum and maximum as x86's minps and maxps take them: a < b ? a : b and
// b < a ? a : b (the second operand where they are equal or either is NaN). That is pmin and
// pmax with the operands swapped (pmin(x, y) = y < x ? y : x), one instruction each on x64
// where a compare and a bit select take four.
MELLARIN_LANE_OP F minimum(F a, F b) {
    return F{wasm_f32x4_pmin(b.lo, a.lo), wasm_f32x4_pmin(b.hi, a.hi)};
}
MELLARIN_LANE_OP F maximum(F a, F b) {
    return F{wasm_f32x4_pmax(b.lo, a.lo), wasm_f32x4_pmax(b.hi, a.hi)};
}
MELLARIN_LANE_OP F negate(F a) {
    return sub(splat(-0.0f), a);
}
// Lane i = (at[i][0], at[i][1], at[i][2]): each row holds four readable floats.
MELLARIN_LANE_OP void loadRows(const float* const (&at)[8], F* x, F* y, F* z) {
    float v[3][8];
    for (int i = 0; i < 8; ++i) {
        v[0][i] = at[i][0];
        v[1][i] = at[i][1];
        v[2][i] = at[i][2];
    }
    *x = load(v[0]);
    *y = load(v[1]);
    *z = load(v[2]);
}
MELLARIN_LANE_OP float largest(F a) {
    float v[8];
    store(v, a);
    float m = v[0];
    for (int i = 1; i < 8; ++i) m = m < v[i] ? v[i] : m;
    return m;
}

}  // namespace lanes8_simd128
}  // namespace mellarin
