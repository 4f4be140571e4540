// The AVX2 + FMA kernels, reached only through avx2Kernels() when the CPU has them.
//
// Exactness: each lane performs primaryDirection's and intersectTriangle's operations in the
// same order on the same float operands: IEEE single-precision vector products, sums, true
// divisions and correctly rounded square roots, and every fused multiply-add of the walk as one
// vfmadd (fma(a, b, -c) as vfmsub, the same single rounding). Nothing else is fused (the
// library is built with -ffp-contract=off, intrinsics are never contracted). Rejections are the
// walk's ordered comparisons, so a lane behaves as the walk does for every value.
#include "geometry/intersect.h"
#include "render/shading.h"
#include "render/triangle_major/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define MELLARIN_AVX2 __attribute__((target("avx2,fma")))

namespace mellarin {
namespace triangle_major {
namespace {

struct V3 {
    __m256 x;
    __m256 y;
    __m256 z;
};

MELLARIN_AVX2 inline __m256 dot8(V3 a, V3 b) {
    // dot(): y product rounded, then x and z fused in that order.
    const __m256 t = _mm256_mul_ps(a.y, b.y);
    return _mm256_fmadd_ps(a.z, b.z, _mm256_fmadd_ps(a.x, b.x, t));
}

MELLARIN_AVX2 inline V3 cross8(V3 a, V3 b) {
    // cross(): fma(a.y, b.z, -(a.z * b.y)) and its cyclic shifts.
    return V3{_mm256_fmsub_ps(a.y, b.z, _mm256_mul_ps(a.z, b.y)),
              _mm256_fmsub_ps(a.z, b.x, _mm256_mul_ps(a.x, b.z)),
              _mm256_fmsub_ps(a.x, b.y, _mm256_mul_ps(a.y, b.x))};
}

MELLARIN_AVX2 inline V3 splat(Vec3 v) {
    return V3{_mm256_set1_ps(v.x), _mm256_set1_ps(v.y), _mm256_set1_ps(v.z)};
}

// primaryDirection for pixels (x0 + i, y), i < 8.
MELLARIN_AVX2 V3 directions8(const RenderSetup& s, int32_t x0, int32_t y, int32_t width,
                             int32_t height) {
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 xf = _mm256_cvtepi32_ps(xs);
    const __m256 q = _mm256_div_ps(_mm256_add_ps(xf, _mm256_set1_ps(0.5f)),
                                   _mm256_set1_ps(static_cast<float>(width)));
    const __m256 sx = _mm256_mul_ps(_mm256_fmsub_ps(q, _mm256_set1_ps(2.0f), _mm256_set1_ps(1.0f)),
                                    _mm256_set1_ps(s.half_width));
    const float r = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float sy = std::fma(-r, 2.0f, 1.0f) * s.half_height;
    // add(add(forward, scale(right, sx)), scale(camera_up, sy)), per component.
    const __m256 sy8 = _mm256_set1_ps(sy);
    const V3 along{_mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(s.forward.x),
                                               _mm256_mul_ps(_mm256_set1_ps(s.right.x), sx)),
                                 _mm256_mul_ps(_mm256_set1_ps(s.camera_up.x), sy8)),
                   _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(s.forward.y),
                                               _mm256_mul_ps(_mm256_set1_ps(s.right.y), sx)),
                                 _mm256_mul_ps(_mm256_set1_ps(s.camera_up.y), sy8)),
                   _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(s.forward.z),
                                               _mm256_mul_ps(_mm256_set1_ps(s.right.z), sx)),
                                 _mm256_mul_ps(_mm256_set1_ps(s.camera_up.z), sy8))};
    // normalize(): sqrt of dot, three true divisions; a length at or below 1e-7 gives (0, 0, 1).
    const __m256 length = _mm256_sqrt_ps(dot8(along, along));
    const __m256 tiny = _mm256_cmp_ps(length, _mm256_set1_ps(kNormalizeMinLength), _CMP_LE_OQ);
    const V3 unit{_mm256_div_ps(along.x, length), _mm256_div_ps(along.y, length),
                  _mm256_div_ps(along.z, length)};
    return V3{_mm256_blendv_ps(unit.x, _mm256_setzero_ps(), tiny),
              _mm256_blendv_ps(unit.y, _mm256_setzero_ps(), tiny),
              _mm256_blendv_ps(unit.z, _mm256_set1_ps(1.0f), tiny)};
}

MELLARIN_AVX2 uint32_t rowTestAvx2(const RowCover& cover, int32_t x0, int32_t n, int32_t y,
                                   float* t_out, float* dx, float* dy, float* dz) {
    const V3 d = directions8(*cover.setup, x0, y, cover.width, cover.height);
    _mm256_storeu_ps(dx, d.x);
    _mm256_storeu_ps(dy, d.y);
    _mm256_storeu_ps(dz, d.z);
    const PrimaryTerms& terms = *cover.terms;
    const V3 pvec = cross8(d, splat(terms.edge2));
    const __m256 det = dot8(splat(terms.edge1), pvec);
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    __m256 keep = _mm256_cmp_ps(_mm256_and_ps(det, abs_mask), _mm256_set1_ps(kDeterminantEpsilon),
                                _CMP_NLT_UQ);
    const __m256 inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 u = _mm256_mul_ps(dot8(splat(terms.tvec), pvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 v = _mm256_mul_ps(dot8(d, splat(terms.qvec)), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(terms.tnum), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    _mm256_storeu_ps(t_out, t);
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

// shadowOccludes for eight origins against one triangle.
MELLARIN_AVX2 uint32_t shadowRaysTestAvx2(const ShadowTerms& terms, const float* ox,
                                          const float* oy, const float* oz, int32_t n) {
    const V3 tvec{_mm256_sub_ps(_mm256_loadu_ps(ox), _mm256_set1_ps(terms.pos0.x)),
                  _mm256_sub_ps(_mm256_loadu_ps(oy), _mm256_set1_ps(terms.pos0.y)),
                  _mm256_sub_ps(_mm256_loadu_ps(oz), _mm256_set1_ps(terms.pos0.z))};
    const __m256 inv_det = _mm256_set1_ps(terms.inv_det);
    // Not rejected: !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin); then t < max_t.
    const __m256 u = _mm256_mul_ps(dot8(tvec, splat(terms.pvec)), inv_det);
    __m256 keep = _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const V3 qvec = cross8(tvec, splat(terms.edge1));
    const __m256 v = _mm256_mul_ps(dot8(splat(terms.light), qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(dot8(splat(terms.edge2), qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kShadowMaxT), _CMP_LT_OQ));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

MELLARIN_AVX2 uint32_t shadowSelectAvx2(const float* across_a, const float* across_b,
                                        const float* along, const uint8_t* occluded, int32_t n,
                                        const ShadowRaySelect& select) {
    const __m256 a = _mm256_loadu_ps(across_a);
    const __m256 b = _mm256_loadu_ps(across_b);
    __m256 keep = _mm256_cmp_ps(a, _mm256_set1_ps(select.lo[0]), _CMP_GE_OQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(a, _mm256_set1_ps(select.hi[0]), _CMP_LE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, _mm256_set1_ps(select.lo[1]), _CMP_GE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, _mm256_set1_ps(select.hi[1]), _CMP_LE_OQ));
    keep = _mm256_and_ps(
        keep, _mm256_cmp_ps(_mm256_loadu_ps(along), _mm256_set1_ps(select.along_hi), _CMP_LE_OQ));
    uint64_t flags = 0;
    __builtin_memcpy(&flags, occluded, sizeof(flags));
    const __m256i open =
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(flags))),
                           _mm256_setzero_si256());
    keep = _mm256_and_ps(keep, _mm256_castsi256_ps(open));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

const Kernels kAvx2Kernels{rowTestAvx2, accel::shadowLoadCullAvx2, shadowRaysTestAvx2,
                           shadowSelectAvx2, accel::shadowPrepassAvx2};

}  // namespace

const Kernels& avx2Kernels() {
    return kAvx2Kernels;
}

}  // namespace triangle_major
}  // namespace mellarin

#else

namespace mellarin {
namespace triangle_major {

const Kernels& avx2Kernels() {
    return scalarKernels();
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
