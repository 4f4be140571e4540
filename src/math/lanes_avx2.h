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

MELLARIN_AVX2 inline V3 sub8(V3 a, V3 b) {
    return V3{_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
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

}  // namespace lanes
}  // namespace mellarin

#endif
