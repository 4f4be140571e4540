// The AVX2 + FMA kernels, reached only through avx2Kernels() when the CPU has them.
//
// Exactness: each lane performs primaryDirection's and intersectTriangle's operations in the
// same order on the same float operands (lanes_avx2.h). Rejections are the walk's ordered
// comparisons, so a lane behaves as the walk does for every value.
#include <cmath>

#include "geometry/intersect.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include "math/lanes_avx2.h"
#include "render/primary_directions_avx2.h"

namespace mellarin {
namespace triangle_major {
namespace {

using lanes::cross8;
using lanes::dot8;
using lanes::splat;
using lanes::V3;
using triangle_major::kLanes;

// heldRayT compiled for a CPU with FMA: its std::fma become single vfmadd instructions instead
// of calls, with the same single rounding.
MELLARIN_AVX2 float heldTAvx2(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    return heldRayT(eye, direction, p0, p1, p2);
}

// The per-triangle terms of eight lanes (PrimaryTerms, one triangle's or several).
struct Terms8 {
    V3 edge1;
    V3 edge2;
    V3 tvec;
    V3 qvec;
    __m256 tnum;
};

// acceptPrimary (kernels_scalar.cpp) lane by lane for the directions d; the lanes accepted in
// the result's bits, t into t_out.
MELLARIN_AVX2 inline uint32_t acceptPrimary8(const V3& d, const Terms8& terms, float* t_out) {
    const V3 pvec = cross8(d, terms.edge2);
    const __m256 det = dot8(terms.edge1, pvec);
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    __m256 keep = _mm256_cmp_ps(_mm256_and_ps(det, abs_mask), _mm256_set1_ps(kDeterminantEpsilon),
                                _CMP_NLT_UQ);
    const __m256 inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 u = _mm256_mul_ps(dot8(terms.tvec, pvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 v = _mm256_mul_ps(dot8(d, terms.qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(terms.tnum, inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    _mm256_storeu_ps(t_out, t);
    return static_cast<uint32_t>(_mm256_movemask_ps(keep));
}

MELLARIN_AVX2 uint32_t rowTestAvx2(const Frame& frame, const PrimaryTerms& terms, int32_t x0,
                                   int32_t n, int32_t y, PrimaryRays* rays) {
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const V3 d = lanes::primaryDirections8(*frame.setup, xs, _mm256_set1_epi32(y), frame.width,
                                           frame.height);
    _mm256_storeu_ps(rays->dx, d.x);
    _mm256_storeu_ps(rays->dy, d.y);
    _mm256_storeu_ps(rays->dz, d.z);
    const Terms8 lanes_terms{splat(terms.edge1), splat(terms.edge2), splat(terms.tvec),
                             splat(terms.qvec), _mm256_set1_ps(terms.tnum)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return acceptPrimary8(d, lanes_terms, rays->t) & lanes;
}

MELLARIN_AVX2 inline __m256 slotField(const float (&field)[kListTriangles], __m256i slots) {
    return _mm256_permutevar8x32_ps(_mm256_load_ps(field), slots);
}

// Each entry's slot terms picked out of the list's eight slots by one permute per field.
MELLARIN_AVX2 uint32_t listTestAvx2(const Frame& frame, const PixelList& list, int32_t first,
                                    int32_t n, PrimaryRays* rays) {
    const __m256i xs = _mm256_load_si256(reinterpret_cast<const __m256i*>(&list.x[first]));
    const __m256i ys = _mm256_load_si256(reinterpret_cast<const __m256i*>(&list.y[first]));
    const __m256i slots = _mm256_load_si256(reinterpret_cast<const __m256i*>(&list.slot[first]));
    const V3 d = lanes::primaryDirections8(*frame.setup, xs, ys, frame.width, frame.height);
    _mm256_storeu_ps(rays->dx, d.x);
    _mm256_storeu_ps(rays->dy, d.y);
    _mm256_storeu_ps(rays->dz, d.z);
    const float(&f)[kListTerms][kListTriangles] = list.terms;
    const Terms8 terms{
        V3{slotField(f[kEdge1X], slots), slotField(f[kEdge1Y], slots),
           slotField(f[kEdge1Z], slots)},
        V3{slotField(f[kEdge2X], slots), slotField(f[kEdge2Y], slots),
           slotField(f[kEdge2Z], slots)},
        V3{slotField(f[kTvecX], slots), slotField(f[kTvecY], slots), slotField(f[kTvecZ], slots)},
        V3{slotField(f[kQvecX], slots), slotField(f[kQvecY], slots), slotField(f[kQvecZ], slots)},
        slotField(f[kTnum], slots)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return acceptPrimary8(d, terms, rays->t) & lanes;
}

// The rays of a run that ShadowRaySelect keeps, with its ends already in registers.
struct SelectLanes {
    __m256 lo_a;
    __m256 hi_a;
    __m256 lo_b;
    __m256 hi_b;
    __m256 along_hi;
};

MELLARIN_AVX2 inline uint32_t selectRun(const ShadowRunRays& rays, int32_t s, int32_t n,
                                        const SelectLanes& at) {
    const __m256 a = _mm256_loadu_ps(&rays.across_a[s]);
    const __m256 b = _mm256_loadu_ps(&rays.across_b[s]);
    __m256 keep = _mm256_cmp_ps(a, at.lo_a, _CMP_GE_OQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(a, at.hi_a, _CMP_LE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, at.lo_b, _CMP_GE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, at.hi_b, _CMP_LE_OQ));
    keep = _mm256_and_ps(keep,
                         _mm256_cmp_ps(_mm256_loadu_ps(&rays.along[s]), at.along_hi, _CMP_LE_OQ));
    uint64_t flags = 0;
    __builtin_memcpy(&flags, &rays.occluded[s], sizeof(flags));
    const __m256i open =
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(flags))),
                           _mm256_setzero_si256());
    keep = _mm256_and_ps(keep, _mm256_castsi256_ps(open));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

// A triangle's shadowTerms in registers, one copy per lane.
struct TermLanes {
    V3 pos0;
    V3 edge1;
    V3 edge2;
    V3 light;
    V3 pvec;
    __m256 inv_det;
};

// shadowOccludes for the eight origins at ox, oy, oz against one triangle; every lane is tested.
MELLARIN_AVX2 inline uint32_t occludedRun(const float* ox, const float* oy, const float* oz,
                                          const TermLanes& t) {
    const V3 tvec{_mm256_sub_ps(_mm256_loadu_ps(ox), t.pos0.x),
                  _mm256_sub_ps(_mm256_loadu_ps(oy), t.pos0.y),
                  _mm256_sub_ps(_mm256_loadu_ps(oz), t.pos0.z)};
    const __m256 u = _mm256_mul_ps(dot8(tvec, t.pvec), t.inv_det);
    __m256 keep = _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const V3 qvec = cross8(tvec, t.edge1);
    const __m256 v = _mm256_mul_ps(dot8(t.light, qvec), t.inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 tt = _mm256_mul_ps(dot8(t.edge2, qvec), t.inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(tt, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(tt, _mm256_set1_ps(kShadowMaxT), _CMP_LT_OQ));
    return static_cast<uint32_t>(_mm256_movemask_ps(keep));
}

// shadowOccludes for eight origins against one triangle.
MELLARIN_AVX2 uint32_t shadowRaysTestAvx2(const ShadowTerms& terms, const float* ox,
                                          const float* oy, const float* oz, int32_t n) {
    const TermLanes t{splat(terms.pos0),  splat(terms.edge1), splat(terms.edge2),
                      splat(terms.light), splat(terms.pvec),  _mm256_set1_ps(terms.inv_det)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return occludedRun(ox, oy, oz, t) & lanes;
}

MELLARIN_AVX2 int32_t shadowRunTestAvx2(const ShadowRunRays& rays, int32_t s0, int32_t s1,
                                        const ShadowRaySelect& select, LazyShadowTerms* terms) {
    const SelectLanes at{_mm256_set1_ps(select.lo[0]), _mm256_set1_ps(select.hi[0]),
                         _mm256_set1_ps(select.lo[1]), _mm256_set1_ps(select.hi[1]),
                         _mm256_set1_ps(select.along_hi)};
    // The first run with a selected ray, before the triangle's terms are needed.
    int32_t s = s0;
    uint32_t inside = 0;
    for (; s < s1; s += kLanes) {
        inside = selectRun(rays, s, s1 - s, at);
        if (inside != 0) {
            break;
        }
    }
    if (inside == 0 || !lazyShadowTermsReady(terms)) {
        return 0;
    }
    const ShadowTerms& k = terms->terms;
    const TermLanes t{splat(k.pos0),  splat(k.edge1), splat(k.edge2),
                      splat(k.light), splat(k.pvec),  _mm256_set1_ps(k.inv_det)};
    int32_t marked = 0;
    for (;;) {
        // Every lane is tested; only the selected ones count.
        uint32_t hit = occludedRun(&rays.ox[s], &rays.oy[s], &rays.oz[s], t) & inside;
        marked += __builtin_popcount(hit);
        while (hit != 0) {
            rays.occluded[s + __builtin_ctz(hit)] = 1;
            hit &= hit - 1;
        }
        do {
            s += kLanes;
            if (s >= s1) {
                return marked;
            }
            inside = selectRun(rays, s, s1 - s, at);
        } while (inside == 0);
    }
}

// shadowReach for four triangles in double: each lane performs its operations in the same
// order on the same operands (products, sums, one true division and one correctly rounded
// square root; the constant factors are the same products of constants, folded as there;
// fabs as a sign mask; max_pd(x, y) is x > y ? x : y, the scalar's selection; the ordered
// comparisons are false for NaN as there). Bit i of the result is lane i's return value.
// Written with vector operators rather than one intrinsic per operation: at -O0 each inlined
// intrinsic keeps stack slots of its own, and this runs inside the deepest frame of a call.
MELLARIN_AVX2 uint32_t shadowReach4(const float (&e)[2][3][kLanes], int32_t half, Vec3 light,
                                    double* per_distance, double* reach) {
    constexpr double kEps = 5.9604644775390625e-08;  // 2^-24: eps of docs/exactness.md
    const __m256i magnitude_bits = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll);
    __m256d v[2][3];  // e1, e2 in double
    __m256d m[2][3];  // their magnitudes
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t i = 0; i < 3; ++i) {
            v[k][i] = _mm256_cvtps_pd(_mm_loadu_ps(&e[k][i][half]));
            m[k][i] = (__m256d)((__m256i)v[k][i] & magnitude_bits);
        }
    }
    const __m256d lx = _mm256_set1_pd(static_cast<double>(light.x));
    const __m256d ly = _mm256_set1_pd(static_cast<double>(light.y));
    const __m256d lz = _mm256_set1_pd(static_cast<double>(light.z));
    const __m256d det_signed = v[0][0] * (ly * v[1][2] - lz * v[1][1]) +
                               v[0][1] * (lz * v[1][0] - lx * v[1][2]) +
                               v[0][2] * (lx * v[1][1] - ly * v[1][0]);
    const __m256d det = (__m256d)((__m256i)det_signed & magnitude_bits);
    const __m256d bound_d =
        (5.1 * kEps * 1.000001) * (m[0][0] * (m[1][1] + m[1][2]) + m[0][1] * (m[1][2] + m[1][0]) +
                                   m[0][2] * (m[1][0] + m[1][1]));
    const __m256d eta = 1e-37 * (1.0 + det);
    const __m256d never = _mm256_cmp_pd(
        det + bound_d + eta, _mm256_set1_pd(static_cast<double>(kDeterminantEpsilon)), _CMP_LT_OQ);
    const __m256d usable = _mm256_cmp_pd(det, 2.0 * bound_d, _CMP_GT_OQ);
    const __m256d den = det * (1.0 - 1e-9);
    const __m256d n1 = m[0][0] + m[0][1] + m[0][2];
    const __m256d n2 = m[1][0] + m[1][1] + m[1][2];
    const __m256d sq1 = v[0][0] * v[0][0] + v[0][1] * v[0][1] + v[0][2] * v[0][2];
    const __m256d sq2 = v[1][0] * v[1][0] + v[1][1] * v[1][1] + v[1][2] * v[1][2];
    const __m256d longest = _mm256_sqrt_pd(_mm256_max_pd(sq1, sq2)) * (1.0 + 1e-9);
    const __m256d inv_den = 1.0 / den;
    const __m256d lateral = 4.0 * 12.3 * kEps * (n1 + n2) * longest * inv_den;
    const __m256d behind = 6.1 * kEps * n1 * n2 * inv_den;
    const __m256d huge = _mm256_set1_pd(HUGE_VAL);
    _mm256_storeu_pd(per_distance,
                     _mm256_blendv_pd(huge, _mm256_max_pd(lateral, behind) * (1.0 + 1e-6), usable));
    _mm256_storeu_pd(reach,
                     _mm256_blendv_pd(huge,
                                      2.0 * (bound_d + 3.01 * kEps * (det + bound_d) + 3.0 * eta) *
                                          longest * inv_den * (1.0 + 1e-6),
                                      usable));
    return static_cast<uint32_t>(_mm256_movemask_pd(never)) ^ 0xFu;
}

MELLARIN_AVX2 uint32_t shadowReachesAvx2(const triangle_major::ShadowPrepassBlock& block,
                                         uint32_t lanes, Vec3 light, double* per_distance,
                                         double* reach) {
    float e[2][3][kLanes];
    for (int32_t k = 0; k < 3; ++k) {
        const __m256 p0 = _mm256_loadu_ps(block.p[0][k]);
        _mm256_storeu_ps(e[0][k], _mm256_sub_ps(_mm256_loadu_ps(block.p[1][k]), p0));
        _mm256_storeu_ps(e[1][k], _mm256_sub_ps(_mm256_loadu_ps(block.p[2][k]), p0));
    }
    uint32_t reachable = 0;
    for (int32_t half = 0; half < kLanes; half += 4) {
        if (((lanes >> half) & 0xFu) == 0) {
            continue;
        }
        reachable |= shadowReach4(e, half, light, &per_distance[half], &reach[half]) << half;
    }
    return reachable & lanes;
}

const Kernels kAvx2Kernels{footprintsAvx2,
                           rowSpansAvx2,
                           heldTAvx2,
                           rowTestAvx2,
                           triangle_major::shadowLoadCullAvx2,
                           shadowRaysTestAvx2,
                           shadeGroupAvx2,
                           triangle_major::shadowPrepassAvx2,
                           shadowReachesAvx2,
                           listTestAvx2,
                           laneRowSpansAvx2,
                           triangle_major::shadowNearAvx2,
                           shadowRunTestAvx2};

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
