// The AVX2 + FMA lane kernels, reached only through avx2LaneKernels() when the CPU has them.
//
// Exactness: the terms that do not depend on the ray are the scalar functions themselves
// (primaryTerms, shadowTerms); each lane then performs intersectTriangle's remaining operations
// in the same order on the same float operands (lanes_avx2.h: every std::fma of dot and cross
// as one vfmadd or vfmsub, nothing else fused). Rejections are the walk's ordered comparisons
// negated into unordered ones, so a NaN never rejects in a lane either.
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/lane_walk/lane_kernels.h"
#include "render/shading.h"
#include "render/triangle_major/footprint.h"
#include "render/triangle_major/shadow_terms.h"

#if defined(__x86_64__) || defined(__i386__)
#include "render/triangle_major/lanes_avx2.h"

namespace mellarin {
namespace lane_walk {
namespace {

using triangle_major::PrimaryTerms;
using triangle_major::ShadowTerms;
using triangle_major::lanes::cross8;
using triangle_major::lanes::dot8;
using triangle_major::lanes::splat;
using triangle_major::lanes::V3;

struct Corners {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
};

// The positions buildTriangle would give the triangle of entries first .. first + 2.
Corners cornersAt(const MeshView& mesh, int64_t first) {
    return Corners{
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first], kDefaultPosition),
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first + 1], kDefaultPosition),
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first + 2], kDefaultPosition)};
}

MELLARIN_AVX2 inline V3 load8(const RayLanes& rays) {
    return V3{_mm256_loadu_ps(rays.x), _mm256_loadu_ps(rays.y), _mm256_loadu_ps(rays.z)};
}

MELLARIN_AVX2 inline __m256 absolute8(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

MELLARIN_AVX2 uint32_t closestHitsAvx2(const MeshView& mesh, Vec3 eye, const RayLanes& directions,
                                       int32_t n, uint32_t* holder) {
    const V3 d = load8(directions);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    __m256 best_t = zero;
    __m256i best_k = _mm256_setzero_si256();
    __m256 found = zero;
    const int64_t count = mesh.index_count;
    int32_t k = 0;
    for (int64_t first = 0; first + 2 < count; first += 3, ++k) {
        const Corners c = cornersAt(mesh, first);
        const PrimaryTerms terms = triangle_major::primaryTerms(eye, c.p0, c.p1, c.p2);
        const V3 pvec = cross8(d, splat(terms.edge2));
        const __m256 det = dot8(splat(terms.edge1), pvec);
        // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
        __m256 keep =
            _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
        const __m256 inv_det = _mm256_div_ps(one, det);
        const __m256 u = _mm256_mul_ps(dot8(splat(terms.tvec), pvec), inv_det);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, zero, _CMP_NLT_UQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
        const __m256 v = _mm256_mul_ps(dot8(d, splat(terms.qvec)), inv_det);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
        const __m256 t = _mm256_mul_ps(_mm256_set1_ps(terms.tnum), inv_det);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
        if (_mm256_movemask_ps(keep) == 0) {
            continue;
        }
        // closestHit's rule: the first hit unconditionally, later ones only when strictly
        // nearer (an ordered test: nothing replaces a NaN, a NaN replaces nothing).
        const __m256 nearer =
            _mm256_or_ps(_mm256_andnot_ps(found, keep),
                         _mm256_and_ps(keep, _mm256_cmp_ps(t, best_t, _CMP_LT_OQ)));
        best_t = _mm256_blendv_ps(best_t, t, nearer);
        best_k = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(best_k), _mm256_castsi256_ps(_mm256_set1_epi32(k)), nearer));
        found = _mm256_or_ps(found, keep);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(holder), best_k);
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(found)) & lanes;
}

MELLARIN_AVX2 uint32_t anyHitsAvx2(const MeshView& mesh, Vec3 light, const RayLanes& origins,
                                   int32_t n) {
    const V3 o = load8(origins);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    uint32_t occluded = 0;
    const int64_t count = mesh.index_count;
    for (int64_t first = 0; first + 2 < count && occluded != lanes; first += 3) {
        const Corners c = cornersAt(mesh, first);
        ShadowTerms terms;
        if (!triangle_major::shadowTerms(c.p0, c.p1, c.p2, light, &terms)) {
            continue;  // the determinant is the same for every shadow ray
        }
        const V3 tvec{_mm256_sub_ps(o.x, _mm256_set1_ps(terms.pos0.x)),
                      _mm256_sub_ps(o.y, _mm256_set1_ps(terms.pos0.y)),
                      _mm256_sub_ps(o.z, _mm256_set1_ps(terms.pos0.z))};
        const __m256 inv_det = _mm256_set1_ps(terms.inv_det);
        // Not rejected: !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin); then anyHit's
        // own ordered t < max_t.
        const __m256 u = _mm256_mul_ps(dot8(tvec, splat(terms.pvec)), inv_det);
        __m256 keep = _mm256_cmp_ps(u, zero, _CMP_NLT_UQ);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
        const V3 qvec = cross8(tvec, splat(terms.edge1));
        const __m256 v = _mm256_mul_ps(dot8(splat(terms.light), qvec), inv_det);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
        const __m256 t = _mm256_mul_ps(dot8(splat(terms.edge2), qvec), inv_det);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kShadowMaxT), _CMP_LT_OQ));
        occluded |= static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
    }
    return occluded;
}

constexpr LaneKernels kAvx2LaneKernels{closestHitsAvx2, anyHitsAvx2};

}  // namespace

const LaneKernels& avx2LaneKernels() {
    return kAvx2LaneKernels;
}

}  // namespace lane_walk
}  // namespace mellarin

#else

namespace mellarin {
namespace lane_walk {

const LaneKernels& avx2LaneKernels() {
    return scalarLaneKernels();
}

}  // namespace lane_walk
}  // namespace mellarin

#endif
