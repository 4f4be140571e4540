// Eight float lanes with the walk's vector operations (x86 builds only; include after
// <immintrin.h>). dot8 and cross8 round exactly where dot and cross do: every fused
// multiply-add of theirs is one vfmadd (fma(a, b, -c) one vfmsub), every other product and sum
// is rounded on its own.
#pragma once

#include "math/vec3.h"

#define MELLARIN_AVX2 __attribute__((target("avx2,fma")))

namespace mellarin {
namespace triangle_major {
namespace avx2 {

struct V3 {
    __m256 x;
    __m256 y;
    __m256 z;
};

MELLARIN_AVX2 inline __m256 dot8(const V3& a, const V3& b) {
    // dot(): y product rounded, then x and z fused in that order.
    const __m256 t = _mm256_mul_ps(a.y, b.y);
    return _mm256_fmadd_ps(a.z, b.z, _mm256_fmadd_ps(a.x, b.x, t));
}

MELLARIN_AVX2 inline V3 cross8(const V3& a, const V3& b) {
    // cross(): fma(a.y, b.z, -(a.z * b.y)) and its cyclic shifts.
    return V3{_mm256_fmsub_ps(a.y, b.z, _mm256_mul_ps(a.z, b.y)),
              _mm256_fmsub_ps(a.z, b.x, _mm256_mul_ps(a.x, b.z)),
              _mm256_fmsub_ps(a.x, b.y, _mm256_mul_ps(a.y, b.x))};
}

MELLARIN_AVX2 inline V3 sub8(const V3& a, const V3& b) {
    return V3{_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
}

MELLARIN_AVX2 inline V3 splat(Vec3 v) {
    return V3{_mm256_set1_ps(v.x), _mm256_set1_ps(v.y), _mm256_set1_ps(v.z)};
}

}  // namespace avx2
}  // namespace triangle_major
}  // namespace mellarin
