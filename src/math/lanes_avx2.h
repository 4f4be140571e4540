// The walk's vector operations on eight lanes at once, for the AVX2 + FMA kernels. Include
// only from translation units reached through an AVX2 kernel table on x86.
//
// Exactness: each lane performs the scalar function's IEEE single-precision operations in the
// same order on the same operands: products, sums, true divisions and correctly rounded square
// roots, and every std::fma of the scalar code as one vfmadd (fma(a, b, -c) as vfmsub, the same
// single rounding). Nothing else is fused: the library is built with -ffp-contract=off, and
// intrinsics are never contracted.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "math/vec3.h"

#define MELLARIN_AVX2 __attribute__((target("avx2,fma")))

namespace mellarin {
namespace lanes {

struct V3 {
    __m256 x;
    __m256 y;
    __m256 z;
};

MELLARIN_AVX2 inline V3 splat(Vec3 v) {
    return V3{_mm256_set1_ps(v.x), _mm256_set1_ps(v.y), _mm256_set1_ps(v.z)};
}

MELLARIN_AVX2 inline V3 add8(V3 a, V3 b) {
    return V3{_mm256_add_ps(a.x, b.x), _mm256_add_ps(a.y, b.y), _mm256_add_ps(a.z, b.z)};
}

MELLARIN_AVX2 inline V3 sub8(V3 a, V3 b) {
    return V3{_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
}

MELLARIN_AVX2 inline V3 scale8(V3 v, __m256 s) {
    return V3{_mm256_mul_ps(v.x, s), _mm256_mul_ps(v.y, s), _mm256_mul_ps(v.z, s)};
}

// dot(): y product rounded, then x and z fused in that order.
MELLARIN_AVX2 inline __m256 dot8(V3 a, V3 b) {
    const __m256 t = _mm256_mul_ps(a.y, b.y);
    return _mm256_fmadd_ps(a.z, b.z, _mm256_fmadd_ps(a.x, b.x, t));
}

// cross(): fma(a.y, b.z, -(a.z * b.y)) and its cyclic shifts.
MELLARIN_AVX2 inline V3 cross8(V3 a, V3 b) {
    return V3{_mm256_fmsub_ps(a.y, b.z, _mm256_mul_ps(a.z, b.y)),
              _mm256_fmsub_ps(a.z, b.x, _mm256_mul_ps(a.x, b.z)),
              _mm256_fmsub_ps(a.x, b.y, _mm256_mul_ps(a.y, b.x))};
}

// normalize(): sqrt of dot, three true divisions; a length at or below kNormalizeMinLength
// gives (0, 0, 1), a NaN length (not at or below it) divides.
MELLARIN_AVX2 inline V3 normalize8(V3 v) {
    const __m256 length = _mm256_sqrt_ps(dot8(v, v));
    const __m256 tiny = _mm256_cmp_ps(length, _mm256_set1_ps(kNormalizeMinLength), _CMP_LE_OQ);
    const V3 unit{_mm256_div_ps(v.x, length), _mm256_div_ps(v.y, length),
                  _mm256_div_ps(v.z, length)};
    return V3{_mm256_blendv_ps(unit.x, _mm256_setzero_ps(), tiny),
              _mm256_blendv_ps(unit.y, _mm256_setzero_ps(), tiny),
              _mm256_blendv_ps(unit.z, _mm256_set1_ps(1.0f), tiny)};
}

// The scalar code's a < b ? b : a (maxOf) and b < a ? b : a (minOf): vmaxps and vminps return
// their second operand when the comparison fails, NaN included.
MELLARIN_AVX2 inline __m256 maxOf8(__m256 a, __m256 b) {
    return _mm256_max_ps(b, a);
}

MELLARIN_AVX2 inline __m256 minOf8(__m256 a, __m256 b) {
    return _mm256_min_ps(b, a);
}

// clampByte() as 32-bit integers: inside [0, 255) the truncation plus one when the exact
// remainder is at least 0.5; otherwise round(), min with 255 and max with 0 give 255 for NaN and
// for values at or above 255, and 0 below 0.
MELLARIN_AVX2 inline __m256i clampByte8(__m256 value) {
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
    return _mm256_blendv_epi8(outside, rounded, _mm256_castps_si256(inside));
}

}  // namespace lanes
}  // namespace mellarin

#endif
