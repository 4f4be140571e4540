// primaryDirection on eight pixels at once, for the AVX2 + FMA kernels of both fast renderers.
// Include only from translation units reached through an AVX2 kernel table on x86.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "math/lanes_avx2.h"
#include "render/camera.h"

namespace mellarin {
namespace lanes {

// primaryDirection for the pixels (xs[i], ys[i]).
MELLARIN_AVX2 inline V3 primaryDirections8(const RenderSetup& s, __m256i xs, __m256i ys,
                                           int32_t width, int32_t height) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 q = _mm256_div_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), half),
                                   _mm256_set1_ps(static_cast<float>(width)));
    const __m256 sx = _mm256_mul_ps(_mm256_fmsub_ps(q, two, one), _mm256_set1_ps(s.half_width));
    const __m256 r = _mm256_div_ps(_mm256_add_ps(_mm256_cvtepi32_ps(ys), half),
                                   _mm256_set1_ps(static_cast<float>(height)));
    // fma(-r, 2, 1): the product of -r is the negated product of r, so one vfnmadd.
    const __m256 sy = _mm256_mul_ps(_mm256_fnmadd_ps(r, two, one), _mm256_set1_ps(s.half_height));
    // add(add(forward, scale(right, sx)), scale(camera_up, sy)).
    const V3 along =
        add8(add8(splat(s.forward), scale8(splat(s.right), sx)), scale8(splat(s.camera_up), sy));
    return normalize8(along);
}

}  // namespace lanes
}  // namespace mellarin

#endif
