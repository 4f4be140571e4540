// Eight float lanes in one AVX2 register. Every function carries the target attribute, so
// only code reached after the CPU check runs these instructions. One of the lane types the
// kernels are written over (lanes8.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#define MELLARIN_LANE_FN __attribute__((target("avx2,fma")))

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

}  // namespace lanes8_avx2
}  // namespace mellarin
