// The AVX2 + FMA lane kernels, reached only through avx2LaneKernels() when the CPU has them.
//
// Exactness: the terms that do not depend on the ray are made eight triangles at a time with
// primaryTerms' and shadowTerms' operations, then each lane performs intersectTriangle's
// remaining operations in the same order on the same float operands (lanes_avx2.h: every std::fma
// of dot and cross as one vfmadd or vfmsub, nothing else fused). Rejections are the walk's ordered
// comparisons negated into unordered ones, so a NaN never rejects in a lane either.
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"

#if defined(__x86_64__) || defined(__i386__)
#include "math/lanes_avx2.h"
#include "render/primary_directions_avx2.h"

namespace mellarin {
namespace ray_lanes {
namespace {

using lanes::cross8;
using lanes::dot8;
using lanes::splat;
using lanes::sub8;
using lanes::V3;

constexpr int32_t kBlock = 8;  // triangles whose ray-independent terms are made together

// The positions buildTriangle would give triangle k, into lane i: component c of corner j at
// [j][c][i] (tripleAvailable's test, written out so that it is compiled for this target).
MELLARIN_AVX2 inline void loadTriangle(const MeshView& mesh, int64_t k, int32_t i,
                                       float (&corner)[3][3][kBlock]) {
    for (int32_t j = 0; j < 3; ++j) {
        const uint32_t index = mesh.indices[k * 3 + j];
        const int64_t last = static_cast<int64_t>(index) * 3 + 2;
        Vec3 p = kDefaultPosition;
        if (mesh.positions != nullptr && last < static_cast<int64_t>(mesh.position_count)) {
            const float* triple = mesh.positions + (last - 2);
            p = Vec3{triple[0], triple[1], triple[2]};
        }
        corner[j][0][i] = p.x;
        corner[j][1][i] = p.y;
        corner[j][2][i] = p.z;
    }
}

// Entries first .. first + count - 1 of the list into lanes 0 .. count - 1; later lanes are
// zero.
MELLARIN_AVX2 void loadCorners(const MeshView& mesh, TriangleList list, int64_t first,
                               int32_t count, float (&corner)[3][3][kBlock]) {
    for (int32_t i = 0; i < kBlock; ++i) {
        if (i < count) {
            loadTriangle(mesh, list.numbers != nullptr ? list.numbers[first + i] : first + i, i,
                         corner);
            continue;
        }
        for (int32_t j = 0; j < 3; ++j) {
            corner[j][0][i] = 0.0f;
            corner[j][1][i] = 0.0f;
            corner[j][2][i] = 0.0f;
        }
    }
}

MELLARIN_AVX2 inline V3 loadLanes(const float (&v)[3][kBlock]) {
    return V3{_mm256_loadu_ps(v[0]), _mm256_loadu_ps(v[1]), _mm256_loadu_ps(v[2])};
}

MELLARIN_AVX2 inline void storeLanes(float (&out)[3][kBlock], V3 v) {
    _mm256_storeu_ps(out[0], v.x);
    _mm256_storeu_ps(out[1], v.y);
    _mm256_storeu_ps(out[2], v.z);
}

// One component of lane j, in all eight lanes.
MELLARIN_AVX2 inline V3 splatLane(const float (&v)[3][kBlock], int32_t j) {
    return V3{_mm256_broadcast_ss(&v[0][j]), _mm256_broadcast_ss(&v[1][j]),
              _mm256_broadcast_ss(&v[2][j])};
}

MELLARIN_AVX2 inline V3 load8(const RayLanes& rays) {
    return V3{_mm256_loadu_ps(rays.x), _mm256_loadu_ps(rays.y), _mm256_loadu_ps(rays.z)};
}

MELLARIN_AVX2 inline __m256 absolute8(__m256 v) {
    return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
}

// primaryTerms of eight triangles, lane by lane: the same operations on the same operands.
struct PrimaryBlock {
    float edge1[3][kBlock];
    float edge2[3][kBlock];
    float tvec[3][kBlock];
    float qvec[3][kBlock];
    float tnum[kBlock];
};

MELLARIN_AVX2 void primaryBlock(const float (&corner)[3][3][kBlock], Vec3 eye, PrimaryBlock* b) {
    const V3 p0 = loadLanes(corner[0]);
    const V3 edge1 = sub8(loadLanes(corner[1]), p0);
    const V3 edge2 = sub8(loadLanes(corner[2]), p0);
    const V3 tvec = sub8(splat(eye), p0);
    const V3 qvec = cross8(tvec, edge1);
    storeLanes(b->edge1, edge1);
    storeLanes(b->edge2, edge2);
    storeLanes(b->tvec, tvec);
    storeLanes(b->qvec, qvec);
    _mm256_storeu_ps(b->tnum, dot8(edge2, qvec));
}

MELLARIN_AVX2 uint32_t closestHitsAvx2(const MeshView& mesh, Vec3 eye, const RayLanes& directions,
                                       int32_t n, uint32_t* holder) {
    const V3 d = load8(directions);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    __m256 best_t = zero;
    __m256i best_k = _mm256_setzero_si256();
    __m256 found = zero;
    const TriangleList all{nullptr, static_cast<int64_t>(mesh.index_count) / 3};
    for (int64_t first = 0; first < all.count; first += kBlock) {
        const int32_t count =
            all.count - first < kBlock ? static_cast<int32_t>(all.count - first) : kBlock;
        float corner[3][3][kBlock];
        loadCorners(mesh, all, first, count, corner);
        PrimaryBlock terms;
        primaryBlock(corner, eye, &terms);
        for (int32_t j = 0; j < count; ++j) {
            const V3 pvec = cross8(d, splatLane(terms.edge2, j));
            const __m256 det = dot8(splatLane(terms.edge1, j), pvec);
            // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1),
            // !(t < tmin).
            __m256 keep =
                _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
            const __m256 inv_det = _mm256_div_ps(one, det);
            const __m256 u = _mm256_mul_ps(dot8(splatLane(terms.tvec, j), pvec), inv_det);
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, zero, _CMP_NLT_UQ));
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
            const __m256 v = _mm256_mul_ps(dot8(d, splatLane(terms.qvec, j)), inv_det);
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
            const __m256 t = _mm256_mul_ps(_mm256_broadcast_ss(&terms.tnum[j]), inv_det);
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
            const __m256i k = _mm256_set1_epi32(static_cast<int32_t>(first + j));
            best_k = _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(best_k), _mm256_castsi256_ps(k), nearer));
            found = _mm256_or_ps(found, keep);
        }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(holder), best_k);
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(found)) & lanes;
}

// shadowTerms of eight triangles, lane by lane; bit i of the result set where the
// determinant is not rejected.
struct ShadowBlock {
    float pos0[3][kBlock];
    float edge1[3][kBlock];
    float edge2[3][kBlock];
    float pvec[3][kBlock];
    float inv_det[kBlock];
};

MELLARIN_AVX2 uint32_t shadowBlock(const float (&corner)[3][3][kBlock], Vec3 light,
                                   ShadowBlock* b) {
    const V3 p0 = loadLanes(corner[0]);
    const V3 edge1 = sub8(loadLanes(corner[1]), p0);
    const V3 edge2 = sub8(loadLanes(corner[2]), p0);
    const V3 pvec = cross8(splat(light), edge2);
    const __m256 det = dot8(edge1, pvec);
    const __m256 alive =
        _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
    storeLanes(b->pos0, p0);
    storeLanes(b->edge1, edge1);
    storeLanes(b->edge2, edge2);
    storeLanes(b->pvec, pvec);
    _mm256_storeu_ps(b->inv_det, _mm256_div_ps(_mm256_set1_ps(1.0f), det));
    return static_cast<uint32_t>(_mm256_movemask_ps(alive));
}

MELLARIN_AVX2 uint32_t anyHitsAvx2(const MeshView& mesh, TriangleList triangles, Vec3 light,
                                   const RayLanes& origins, int32_t n) {
    const V3 o = load8(origins);
    const V3 l = splat(light);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    uint32_t occluded = 0;
    for (int64_t first = 0; first < triangles.count && occluded != lanes; first += kBlock) {
        const int32_t count = triangles.count - first < kBlock
                                  ? static_cast<int32_t>(triangles.count - first)
                                  : kBlock;
        float corner[3][3][kBlock];
        loadCorners(mesh, triangles, first, count, corner);
        ShadowBlock terms;
        // The determinant is the same for every shadow ray: a rejected one rejects them all.
        uint32_t alive = shadowBlock(corner, light, &terms) & ((1u << count) - 1u);
        while (alive != 0 && occluded != lanes) {
            const int32_t j = __builtin_ctz(alive);
            alive &= alive - 1;
            const V3 tvec = sub8(o, splatLane(terms.pos0, j));
            const __m256 inv_det = _mm256_broadcast_ss(&terms.inv_det[j]);
            // Not rejected: !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin); then
            // anyHit's own ordered t < max_t.
            const __m256 u = _mm256_mul_ps(dot8(tvec, splatLane(terms.pvec, j)), inv_det);
            __m256 keep = _mm256_cmp_ps(u, zero, _CMP_NLT_UQ);
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
            const V3 qvec = cross8(tvec, splatLane(terms.edge1, j));
            const __m256 v = _mm256_mul_ps(dot8(l, qvec), inv_det);
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
            const __m256 t = _mm256_mul_ps(dot8(splatLane(terms.edge2, j), qvec), inv_det);
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
            keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kShadowMaxT), _CMP_LT_OQ));
            occluded |= static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
        }
    }
    return occluded;
}

// intersectTriangle for eight rays from one origin, each against the triangle of its lane:
// the accepted lanes, with t in t_out (0 in the lanes it rejects, as a zeroed Hit holds).
// Called, not inlined, and passed memory rather than registers: an unoptimised build then
// keeps one set of its temporaries on the stack instead of one per call site.
__attribute__((noinline)) MELLARIN_AVX2 uint32_t intersect8(Vec3 origin, const RayLanes& directions,
                                                            const float (&corner)[3][3][kBlock],
                                                            float* t_out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const V3 d = load8(directions);
    const V3 p0 = loadLanes(corner[0]);
    const V3 edge1 = sub8(loadLanes(corner[1]), p0);
    const V3 edge2 = sub8(loadLanes(corner[2]), p0);
    const V3 pvec = cross8(d, edge2);
    const __m256 det = dot8(edge1, pvec);
    __m256 keep = _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
    const __m256 inv_det = _mm256_div_ps(one, det);
    const V3 tvec = sub8(splat(origin), p0);
    const __m256 u = _mm256_mul_ps(dot8(tvec, pvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, zero, _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
    const V3 qvec = cross8(tvec, edge1);
    const __m256 v = _mm256_mul_ps(dot8(d, qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(dot8(edge2, qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    _mm256_storeu_ps(t_out, _mm256_and_ps(t, keep));
    return static_cast<uint32_t>(_mm256_movemask_ps(keep));
}

// primaryDirection for the lanes' pixels, into memory (called, for the reason above).
__attribute__((noinline)) MELLARIN_AVX2 void directionsOf(const Frame& frame,
                                                          const PixelLanes& pixels,
                                                          RayLanes* directions) {
    const V3 d = lanes::primaryDirections8(
        *frame.setup, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels.x)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels.y)), frame.width, frame.height);
    _mm256_storeu_ps(directions->x, d.x);
    _mm256_storeu_ps(directions->y, d.y);
    _mm256_storeu_ps(directions->z, d.z);
}

MELLARIN_AVX2 uint32_t takePixelsAvx2(const Frame& frame, const PixelLanes& pixels, int32_t n,
                                      uint32_t candidate, const uint32_t* holder, uint32_t held) {
    RayLanes directions;
    directionsOf(frame, pixels, &directions);
    const MeshView& mesh = *frame.mesh;
    const Vec3 eye = frame.setup->eye;
    // The candidate in every lane: its corners read once.
    float corner[3][3][kBlock];
    loadTriangle(mesh, candidate, 0, corner);
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t c = 0; c < 3; ++c) {
            _mm256_storeu_ps(corner[j][c], _mm256_broadcast_ss(&corner[j][c][0]));
        }
    }
    float t[kBlock];
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    uint32_t take = intersect8(eye, directions, corner, t) & lanes;
    // A NaN t is never smaller than the holder's: such lanes keep their holder untested.
    const __m256 t8 = _mm256_loadu_ps(t);
    take &= ~held | static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(t8, t8, _CMP_ORD_Q)));
    const uint32_t contest = take & held;
    if (contest == 0) {
        return take;
    }
    // The holders' t for the same rays, recomputed as the walk would hold it.
    // (The other lanes keep the candidate.)
    for (uint32_t bits = contest; bits != 0; bits &= bits - 1) {
        const int32_t i = __builtin_ctz(bits);
        loadTriangle(mesh, holder[i], i, corner);
    }
    float held_t[kBlock];
    (void)intersect8(eye, directions, corner, held_t);
    const uint32_t nearer = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(t8, _mm256_loadu_ps(held_t), _CMP_LT_OQ)));
    return take & (~contest | nearer);
}

}  // namespace

constexpr LaneKernels kAvx2LaneKernels{closestHitsAvx2, anyHitsAvx2, takePixelsAvx2};

const LaneKernels& avx2LaneKernels() {
    return kAvx2LaneKernels;
}

}  // namespace ray_lanes
}  // namespace mellarin

#else

namespace mellarin {
namespace ray_lanes {

const LaneKernels& avx2LaneKernels() {
    return scalarLaneKernels();
}

}  // namespace ray_lanes
}  // namespace mellarin

#endif
