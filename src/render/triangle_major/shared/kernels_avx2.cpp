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
#define MELLARIN_LANES_AVX2
#include "math/lanes8.h"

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

#include "render/triangle_major/shared/primary_tests.inl"
#include "render/triangle_major/shared/shadow_tests.inl"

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
                           rowTestLanes,
                           triangle_major::shadowLoadCullAvx2,
                           shadowRaysTestLanes,
                           shadeGroupAvx2,
                           triangle_major::shadowPrepassAvx2,
                           shadowReachesAvx2,
                           listTestLanes,
                           laneRowSpansAvx2,
                           triangle_major::shadowNearAvx2,
                           shadowRunTestLanes};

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
