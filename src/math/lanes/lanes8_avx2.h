// Eight float lanes in one AVX2 register. Every function carries the target attribute, so
// only code reached after the CPU check runs these instructions. One of the lane types the
// kernels are written over (lanes8.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#define MELLARIN_LANE_FN __attribute__((target("avx2,fma")))
#define MELLARIN_LANE_OP MELLARIN_LANE_FN inline

namespace mellarin {
namespace lanes8_avx2 {

struct F {
    __m256 v;
};
struct I {
    __m256i v;
};
struct M {
    __m256 v;  // all ones in a lane that is set
};

MELLARIN_LANE_FN inline F splat(float x) {
    return F{_mm256_set1_ps(x)};
}
MELLARIN_LANE_FN inline F load(const float* p) {
    return F{_mm256_loadu_ps(p)};
}
MELLARIN_LANE_FN inline void store(float* p, F a) {
    _mm256_storeu_ps(p, a.v);
}
// The first four lanes only.
MELLARIN_LANE_FN inline void storeLow(float* p, F a) {
    _mm_storeu_ps(p, _mm256_castps256_ps128(a.v));
}
MELLARIN_LANE_FN inline F add(F a, F b) {
    return F{_mm256_add_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F sub(F a, F b) {
    return F{_mm256_sub_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F mul(F a, F b) {
    return F{_mm256_mul_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F div(F a, F b) {
    return F{_mm256_div_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F root(F a) {
    return F{_mm256_sqrt_ps(a.v)};
}
MELLARIN_LANE_FN inline F absolute(F a) {
    return F{_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))};
}
MELLARIN_LANE_FN inline F fmadd(F a, F b, F c) {
    return F{_mm256_fmadd_ps(a.v, b.v, c.v)};
}
MELLARIN_LANE_FN inline F fmsub(F a, F b, F c) {
    return F{_mm256_fmsub_ps(a.v, b.v, c.v)};
}
MELLARIN_LANE_FN inline F fnmadd(F a, F b, F c) {
    return F{_mm256_fnmadd_ps(a.v, b.v, c.v)};
}

#include "math/lanes/quick_fused_exact.inl"

MELLARIN_LANE_FN inline F fromInt(I a) {
    return F{_mm256_cvtepi32_ps(a.v)};
}
MELLARIN_LANE_FN inline I splatInt(int32_t x) {
    return I{_mm256_set1_epi32(x)};
}
MELLARIN_LANE_FN inline I loadInt(const int32_t* p) {
    return I{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
MELLARIN_LANE_FN inline I countFrom(int32_t x) {
    return I{_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))};
}
MELLARIN_LANE_FN inline M notLess(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_NLT_UQ)};
}
MELLARIN_LANE_FN inline M notGreater(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_NGT_UQ)};
}
MELLARIN_LANE_FN inline M lessEqual(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)};
}
MELLARIN_LANE_FN inline M both(M a, M b) {
    return M{_mm256_and_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F select(M m, F a, F b) {
    return F{_mm256_blendv_ps(b.v, a.v, m.v)};
}
MELLARIN_LANE_FN inline uint32_t laneBits(M m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(m.v));
}

// table[index[i]] in lane i (every index in 0 .. 7): one permute.
MELLARIN_LANE_FN inline F lookup(const float* table, I index) {
    return F{_mm256_permutevar8x32_ps(_mm256_loadu_ps(table), index.v)};
}

MELLARIN_LANE_FN inline M less(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
MELLARIN_LANE_FN inline M greaterEqual(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)};
}
MELLARIN_LANE_FN inline M zeroBytes(const uint8_t* p) {
    uint64_t flags = 0;
    __builtin_memcpy(&flags, p, sizeof(flags));
    const __m256i open =
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(flags))),
                           _mm256_setzero_si256());
    return M{_mm256_castsi256_ps(open)};
}

MELLARIN_LANE_FN inline M either(M a, M b) {
    return M{_mm256_or_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline M butNot(M a, M b) {
    return M{_mm256_andnot_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline I selectInt(M m, I a, I b) {
    return I{_mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(b.v), _mm256_castsi256_ps(a.v), m.v))};
}
MELLARIN_LANE_FN inline void storeInt(int32_t* p, I a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
MELLARIN_LANE_FN inline M noLanes() {
    return M{_mm256_setzero_ps()};
}

MELLARIN_LANE_FN inline I mulInt(I a, int32_t k) {
    return I{_mm256_mullo_epi32(a.v, _mm256_set1_epi32(k))};
}
MELLARIN_LANE_FN inline I gatherInt(const int32_t* base, I index) {
    return I{_mm256_i32gather_epi32(base, index.v, 4)};
}
MELLARIN_LANE_FN inline M atMostUnsigned(I a, int32_t b) {
    const __m256i limit = _mm256_set1_epi32(b);
    return M{_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(a.v, limit), limit))};
}
MELLARIN_LANE_FN inline F gatherOr(const float* base, I offset, M mask, float fallback) {
    const __m256i safe = _mm256_and_si256(offset.v, _mm256_castps_si256(mask.v));
    return F{_mm256_mask_i32gather_ps(_mm256_set1_ps(fallback), base, safe, mask.v, 4)};
}
// clampByte as 32-bit integers: inside [0, 255) the truncation plus one when the exact
// remainder is at least 0.5; otherwise round(), min with 255 and max with 0 give 255 for NaN
// and for values at or above 255, and 0 below 0.
MELLARIN_LANE_FN inline I clampBytes(F a) {
    const __m256 value = a.v;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(value, zero, _CMP_GE_OQ),
                                        _mm256_cmp_ps(value, top, _CMP_LT_OQ));
    const __m256i whole = _mm256_cvttps_epi32(value);
    const __m256 remainder = _mm256_sub_ps(value, _mm256_cvtepi32_ps(whole));
    const __m256i up = _mm256_castps_si256(
        _mm256_cmp_ps(remainder, _mm256_set1_ps(0.5f), _CMP_GE_OQ));  // all ones: -1
    const __m256i rounded = _mm256_sub_epi32(whole, up);
    const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(value, zero, _CMP_LT_OQ));
    const __m256i outside = _mm256_andnot_si256(below, _mm256_set1_epi32(255));
    return I{_mm256_blendv_epi8(outside, rounded, _mm256_castps_si256(inside))};
}

MELLARIN_LANE_FN inline M greater(F a, F b) {
    return M{_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)};
}
MELLARIN_LANE_FN inline F minimum(F a, F b) {
    return F{_mm256_min_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F maximum(F a, F b) {
    return F{_mm256_max_ps(a.v, b.v)};
}
MELLARIN_LANE_FN inline F negate(F a) {
    return F{_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))};
}
// Lane i = (at[i][0], at[i][1], at[i][2]): each row holds four readable floats, loaded at once
// and transposed.
MELLARIN_LANE_FN inline void loadRows(const float* const (&at)[8], F* x, F* y, F* z) {
    __m256 a[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[i])),
                                    _mm_loadu_ps(at[i + 4]), 1);
    }
    const __m256 t0 = _mm256_unpacklo_ps(a[0], a[1]);  // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 t1 = _mm256_unpacklo_ps(a[2], a[3]);  // x2 x3 y2 y3 | x6 x7 y6 y7
    const __m256 t2 = _mm256_unpackhi_ps(a[0], a[1]);  // z0 z1 w0 w1 | ...
    const __m256 t3 = _mm256_unpackhi_ps(a[2], a[3]);
    x->v = _mm256_shuffle_ps(t0, t1, 0x44);
    y->v = _mm256_shuffle_ps(t0, t1, 0xEE);
    z->v = _mm256_shuffle_ps(t2, t3, 0x44);
}
MELLARIN_LANE_FN inline float largest(F a) {
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(a.v), _mm256_extractf128_ps(a.v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

}  // namespace lanes8_avx2
}  // namespace mellarin
