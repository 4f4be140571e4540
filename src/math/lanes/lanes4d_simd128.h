// Four double lanes in two WebAssembly SIMD128 registers (f64x2). One of the forms of lanes4d.h.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

// Runs arithmetic, comparisons and conversions on four doubles held as two 128-bit halves, lanes 0
// and 1 in lo and lanes 2 and 3 in hi. Comparisons give a DM, which both, either and butNot
// combine and which select or laneBits then consumes. Nothing is shared between calls, and only
// the load and store functions, widen and fromInt touch the caller's memory. The helper macros
// expect operands named a and b, and are undefined again at the end.
#define MELLARIN_LANE4D_OP __attribute__((always_inline)) inline

namespace mellarin {
namespace lanes4d_simd128 {

struct D {
    v128_t lo;
    v128_t hi;
};
// Has the same layout as D, but each 64-bit lane must be all ones or all zeros: select works bit
// by bit, while laneBits looks at the top bit only.
struct DM {
    v128_t lo;
    v128_t hi;
};

MELLARIN_LANE4D_OP D splat(double x) {
    return D{wasm_f64x2_splat(x), wasm_f64x2_splat(x)};
}
MELLARIN_LANE4D_OP D load(const double* p) {
    return D{wasm_v128_load(p), wasm_v128_load(p + 2)};
}
MELLARIN_LANE4D_OP void store(double* p, D a) {
    wasm_v128_store(p, a.lo);
    wasm_v128_store(p + 2, a.hi);
}
MELLARIN_LANE4D_OP D widen(const float* p) {
    const v128_t f = wasm_v128_load(p);
    // The promotion reads only the low two floats, so the shuffle moves lanes 2 and 3 down for the
    // second half.
    return D{wasm_f64x2_promote_low_f32x4(f),
             wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(f, f, 2, 3, 0, 1))};
}
// Exact for every int32. As in widen, the conversion sees only the low two lanes, hence the
// shuffle for hi.
MELLARIN_LANE4D_OP D fromInt(const int32_t* p) {
    const v128_t i = wasm_v128_load(p);
    return D{wasm_f64x2_convert_low_i32x4(i),
             wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(i, i, 2, 3, 0, 1))};
}
#define MELLARIN_LANES4D_BOTH(op)      \
    return D {                         \
        op(a.lo, b.lo), op(a.hi, b.hi) \
    }
#define MELLARIN_LANES4D_ONE(op) \
    return D {                   \
        op(a.lo), op(a.hi)       \
    }
#define MELLARIN_LANES4D_TEST(op)      \
    return DM {                        \
        op(a.lo, b.lo), op(a.hi, b.hi) \
    }
MELLARIN_LANE4D_OP D add(D a, D b) {
    MELLARIN_LANES4D_BOTH(wasm_f64x2_add);
}
MELLARIN_LANE4D_OP D sub(D a, D b) {
    MELLARIN_LANES4D_BOTH(wasm_f64x2_sub);
}
MELLARIN_LANE4D_OP D mul(D a, D b) {
    MELLARIN_LANES4D_BOTH(wasm_f64x2_mul);
}
MELLARIN_LANE4D_OP D div(D a, D b) {
    MELLARIN_LANES4D_BOTH(wasm_f64x2_div);
}
MELLARIN_LANE4D_OP D root(D a) {
    MELLARIN_LANES4D_ONE(wasm_f64x2_sqrt);
}
MELLARIN_LANE4D_OP D absolute(D a) {
    MELLARIN_LANES4D_ONE(wasm_f64x2_abs);
}
MELLARIN_LANE4D_OP D negate(D a) {
    MELLARIN_LANES4D_ONE(wasm_f64x2_neg);
}
MELLARIN_LANE4D_OP D roundUp(D a) {
    MELLARIN_LANES4D_ONE(wasm_f64x2_ceil);
}
MELLARIN_LANE4D_OP D roundDown(D a) {
    MELLARIN_LANES4D_ONE(wasm_f64x2_floor);
}
MELLARIN_LANE4D_OP DM less(D a, D b) {
    MELLARIN_LANES4D_TEST(wasm_f64x2_lt);
}
MELLARIN_LANE4D_OP DM greater(D a, D b) {
    MELLARIN_LANES4D_TEST(wasm_f64x2_gt);
}
MELLARIN_LANE4D_OP DM lessEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(wasm_f64x2_le);
}
MELLARIN_LANE4D_OP DM greaterEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(wasm_f64x2_ge);
}
// The ne comparison is already true where either operand is NaN, so no inversion is needed here.
MELLARIN_LANE4D_OP DM notEqual(D a, D b) {
    return DM{wasm_f64x2_ne(a.lo, b.lo), wasm_f64x2_ne(a.hi, b.hi)};
}
// Inverts less instead of using greaterEqual, so that a NaN operand gives true.
MELLARIN_LANE4D_OP DM notLess(D a, D b) {
    const DM m = less(a, b);
    return DM{wasm_v128_not(m.lo), wasm_v128_not(m.hi)};
}
MELLARIN_LANE4D_OP DM notLessEqual(D a, D b) {
    const DM m = lessEqual(a, b);
    return DM{wasm_v128_not(m.lo), wasm_v128_not(m.hi)};
}
MELLARIN_LANE4D_OP D select(DM m, D a, D b) {
    // The mask goes last in bitselect; bits come from a where it is set and from b elsewhere.
    return D{wasm_v128_bitselect(a.lo, b.lo, m.lo), wasm_v128_bitselect(a.hi, b.hi, m.hi)};
}
// minpd and maxpd's choice: a < b ? a : b and a > b ? a : b, which are pmin and pmax with the
// operands swapped (pmin(x, y) = y < x ? y : x): one instruction each on x64.
MELLARIN_LANE4D_OP D minimum(D a, D b) {
    // Unswapped operands would return a instead of b on a tie or a NaN.
    return D{wasm_f64x2_pmin(b.lo, a.lo), wasm_f64x2_pmin(b.hi, a.hi)};
}
MELLARIN_LANE4D_OP D maximum(D a, D b) {
    return D{wasm_f64x2_pmax(b.lo, a.lo), wasm_f64x2_pmax(b.hi, a.hi)};
}
MELLARIN_LANE4D_OP DM both(DM a, DM b) {
    return DM{wasm_v128_and(a.lo, b.lo), wasm_v128_and(a.hi, b.hi)};
}
MELLARIN_LANE4D_OP DM either(DM a, DM b) {
    return DM{wasm_v128_or(a.lo, b.lo), wasm_v128_or(a.hi, b.hi)};
}
// Keeps a where b is clear; the operand order matters, and the eight-lane butNot has it reversed.
MELLARIN_LANE4D_OP DM butNot(DM a, DM b) {
    return DM{wasm_v128_andnot(a.lo, b.lo), wasm_v128_andnot(a.hi, b.hi)};
}
MELLARIN_LANE4D_OP DM noLanes() {
    return DM{wasm_i64x2_splat(0), wasm_i64x2_splat(0)};
}
MELLARIN_LANE4D_OP DM allLanes() {
    return DM{wasm_i64x2_splat(-1), wasm_i64x2_splat(-1)};
}
MELLARIN_LANE4D_OP uint32_t laneBits(DM m) {
    // Each bitmask collects two top bits, and hi's move up to bits 2 and 3: lanes 1 and 2 set give
    // 2 | (1 << 2) = 6.
    return wasm_i64x2_bitmask(m.lo) | (wasm_i64x2_bitmask(m.hi) << 2);
}
// Truncated towards zero as x86's cvttpd2dq: INT32_MIN where NaN or outside the int32 range.
// The saturating conversion gives that below the range; NaN (0 there) and 2^31 and above
// (INT32_MAX there) are set apart by one compare.
MELLARIN_LANE4D_OP void storeTruncated(int32_t* p, D a) {
    // Each conversion leaves its two integers in the low words and zeros above, so words 0, 1, 4
    // and 5 are the four results in lane order.
    const v128_t truncated = wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(a.lo),
                                                wasm_i32x4_trunc_sat_f64x2_zero(a.hi), 0, 1, 4, 5);
    const v128_t limit = wasm_f64x2_splat(2147483648.0);
    // Taking the even words narrows the 64-bit compare masks to one 32-bit mask per lane. Testing
    // for less and then inverting makes NaN count as outside, which a direct greater-or-equal test
    // would miss.
    const v128_t outside = wasm_v128_not(
        wasm_i32x4_shuffle(wasm_f64x2_lt(a.lo, limit), wasm_f64x2_lt(a.hi, limit), 0, 2, 4, 6));
    // For example, 3e9 saturates to 2147483647 and is replaced by INT32_MIN, while -3e9 has
    // already saturated to INT32_MIN and passes through.
    wasm_v128_store(p, wasm_v128_bitselect(wasm_i32x4_splat(INT32_MIN), truncated, outside));
}

#undef MELLARIN_LANES4D_BOTH
#undef MELLARIN_LANES4D_ONE
#undef MELLARIN_LANES4D_TEST

}  // namespace lanes4d_simd128
}  // namespace mellarin
