// Eight float lanes in two NEON registers (AArch64): IEEE division and square root, and
// fused multiply-adds rounded once (vfma, vfms). One of the lane types the kernels are
// written over (lanes8.h).
#pragma once

#include <arm_neon.h>

#include <cstdint>

#include "math/scalar.h"

#define MELLARIN_LANE_FN
#define MELLARIN_LANE_OP inline

namespace mellarin {
namespace lanes8_neon {

struct F {
    float32x4_t lo;
    float32x4_t hi;
};
struct I {
    int32x4_t lo;
    int32x4_t hi;
};
struct M {
    uint32x4_t lo;
    uint32x4_t hi;
};

inline F splat(float x) {
    return F{vdupq_n_f32(x), vdupq_n_f32(x)};
}
inline F load(const float* p) {
    return F{vld1q_f32(p), vld1q_f32(p + 4)};
}
inline void store(float* p, F a) {
    vst1q_f32(p, a.lo);
    vst1q_f32(p + 4, a.hi);
}
// The first four lanes only.
inline void storeLow(float* p, F a) {
    vst1q_f32(p, a.lo);
}
inline F add(F a, F b) {
    return F{vaddq_f32(a.lo, b.lo), vaddq_f32(a.hi, b.hi)};
}
inline F sub(F a, F b) {
    return F{vsubq_f32(a.lo, b.lo), vsubq_f32(a.hi, b.hi)};
}
inline F mul(F a, F b) {
    return F{vmulq_f32(a.lo, b.lo), vmulq_f32(a.hi, b.hi)};
}
inline F div(F a, F b) {
    return F{vdivq_f32(a.lo, b.lo), vdivq_f32(a.hi, b.hi)};
}
inline F root(F a) {
    return F{vsqrtq_f32(a.lo), vsqrtq_f32(a.hi)};
}
inline F absolute(F a) {
    return F{vabsq_f32(a.lo), vabsq_f32(a.hi)};
}
// vfmaq_f32(c, a, b) = c + a * b and vfmsq_f32(c, a, b) = c - a * b, each rounded once.
inline F fmadd(F a, F b, F c) {
    return F{vfmaq_f32(c.lo, a.lo, b.lo), vfmaq_f32(c.hi, a.hi, b.hi)};
}
inline F fmsub(F a, F b, F c) {
    return F{vfmaq_f32(vnegq_f32(c.lo), a.lo, b.lo), vfmaq_f32(vnegq_f32(c.hi), a.hi, b.hi)};
}
inline F fnmadd(F a, F b, F c) {
    return F{vfmsq_f32(c.lo, a.lo, b.lo), vfmsq_f32(c.hi, a.hi, b.hi)};
}

#include "math/lanes/quick_fused_exact.inl"

inline F fromInt(I a) {
    return F{vcvtq_f32_s32(a.lo), vcvtq_f32_s32(a.hi)};
}
inline I splatInt(int32_t x) {
    return I{vdupq_n_s32(x), vdupq_n_s32(x)};
}
inline I loadInt(const int32_t* p) {
    return I{vld1q_s32(p), vld1q_s32(p + 4)};
}
inline I countFrom(int32_t x) {
    const int32_t first[4] = {0, 1, 2, 3};
    const int32x4_t step = vld1q_s32(first);
    return I{vaddq_s32(vdupq_n_s32(x), step), vaddq_s32(vdupq_n_s32(x + 4), step)};
}
inline M notLess(F a, F b) {
    return M{vmvnq_u32(vcltq_f32(a.lo, b.lo)), vmvnq_u32(vcltq_f32(a.hi, b.hi))};
}
inline M notGreater(F a, F b) {
    return M{vmvnq_u32(vcgtq_f32(a.lo, b.lo)), vmvnq_u32(vcgtq_f32(a.hi, b.hi))};
}
inline M lessEqual(F a, F b) {
    return M{vcleq_f32(a.lo, b.lo), vcleq_f32(a.hi, b.hi)};
}
inline M both(M a, M b) {
    return M{vandq_u32(a.lo, b.lo), vandq_u32(a.hi, b.hi)};
}
inline F select(M m, F a, F b) {
    return F{vbslq_f32(m.lo, a.lo, b.lo), vbslq_f32(m.hi, a.hi, b.hi)};
}
inline uint32_t laneBits(M m) {
    const int32_t weights[4] = {1, 2, 4, 8};
    const uint32x4_t w = vreinterpretq_u32_s32(vld1q_s32(weights));
    return vaddvq_u32(vandq_u32(m.lo, w)) | (vaddvq_u32(vandq_u32(m.hi, w)) << 4);
}

// table[index[i]] in lane i (every index in 0 .. 7).
inline F lookup(const float* table, I index) {
    int32_t at[8];
    vst1q_s32(at, index.lo);
    vst1q_s32(at + 4, index.hi);
    float picked[8];
    for (int i = 0; i < 8; ++i) picked[i] = table[at[i]];
    return load(picked);
}

inline M less(F a, F b) {
    return M{vcltq_f32(a.lo, b.lo), vcltq_f32(a.hi, b.hi)};
}
inline M greaterEqual(F a, F b) {
    return M{vcgeq_f32(a.lo, b.lo), vcgeq_f32(a.hi, b.hi)};
}
inline M zeroBytes(const uint8_t* p) {
    const uint16x8_t wide = vmovl_u8(vld1_u8(p));
    return M{vceqq_u32(vmovl_u16(vget_low_u16(wide)), vdupq_n_u32(0)),
             vceqq_u32(vmovl_u16(vget_high_u16(wide)), vdupq_n_u32(0))};
}

inline M either(M a, M b) {
    return M{vorrq_u32(a.lo, b.lo), vorrq_u32(a.hi, b.hi)};
}
inline M butNot(M a, M b) {
    return M{vbicq_u32(b.lo, a.lo), vbicq_u32(b.hi, a.hi)};
}
inline I selectInt(M m, I a, I b) {
    return I{vbslq_s32(m.lo, a.lo, b.lo), vbslq_s32(m.hi, a.hi, b.hi)};
}
inline void storeInt(int32_t* p, I a) {
    vst1q_s32(p, a.lo);
    vst1q_s32(p + 4, a.hi);
}
inline M noLanes() {
    return M{vdupq_n_u32(0), vdupq_n_u32(0)};
}

#include "math/lanes/lanes8_by_lane.inl"
#include "math/lanes/lanes8_int_by_lane.inl"

inline M greater(F a, F b) {
    return less(b, a);
}
// The minimum and maximum as x86's minps and maxps take them: a < b ? a : b and
// b < a ? a : b (the second operand where they are equal or either is NaN).
inline F minimum(F a, F b) {
    return select(less(a, b), a, b);
}
inline F maximum(F a, F b) {
    return select(less(b, a), a, b);
}
inline F negate(F a) {
    return sub(splat(-0.0f), a);
}
// Lane i = (at[i][0], at[i][1], at[i][2]): each row holds four readable floats.
inline void loadRows(const float* const (&at)[8], F* x, F* y, F* z) {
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
inline float largest(F a) {
    float v[8];
    store(v, a);
    float m = v[0];
    for (int i = 1; i < 8; ++i) m = m < v[i] ? v[i] : m;
    return m;
}

}  // namespace lanes8_neon
}  // namespace mellarin
