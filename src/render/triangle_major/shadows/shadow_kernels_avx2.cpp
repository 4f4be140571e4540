// AVX2 + FMA kernels. Every function here carries the target attribute and runs only after
// cpuSupportsAvx2Fma() said yes; nothing in the build assumes these instructions.
//
// Exactness: each lane performs the operations of intersectTriangle (or primaryDirection) in
// the same order on the same float operands: products, sums and quotients are the IEEE
// single-precision vector operations (true divisions, correctly rounded square roots), and
// every fused multiply-add of the walk is one vfmadd (or vfmsub: fma(a, b, -c) and a * b - c
// rounded once are the same number). Nothing else is fused: the library is built with
// -ffp-contract=off, and intrinsics are never contracted. Rejections use the walk's ordered
// comparisons, written as "not rejected" with the unordered-true predicates, so NaN lanes
// behave as in the walk as well.
#include "geometry/intersect.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define MELLARIN_AVX2 __attribute__((target("avx2,fma")))

namespace mellarin {
namespace triangle_major {
namespace avx2_lanes {

using V = __m256;
using M = __m256;
#define MELLARIN_LANE_FN MELLARIN_AVX2

MELLARIN_AVX2 inline V vset(float x) {
    return _mm256_set1_ps(x);
}
MELLARIN_AVX2 inline V vadd(V a, V b) {
    return _mm256_add_ps(a, b);
}
MELLARIN_AVX2 inline V vsub(V a, V b) {
    return _mm256_sub_ps(a, b);
}
MELLARIN_AVX2 inline V vmul(V a, V b) {
    return _mm256_mul_ps(a, b);
}
MELLARIN_AVX2 inline V vdiv(V a, V b) {
    return _mm256_div_ps(a, b);
}
MELLARIN_AVX2 inline V vfma(V a, V b, V c) {
    return _mm256_fmadd_ps(a, b, c);
}
MELLARIN_AVX2 inline V vmin(V a, V b) {
    return _mm256_min_ps(a, b);
}
MELLARIN_AVX2 inline V vmax(V a, V b) {
    return _mm256_max_ps(a, b);
}
MELLARIN_AVX2 inline V vneg(V a) {
    return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
}
MELLARIN_AVX2 inline M vlt(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
MELLARIN_AVX2 inline M vgt(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
MELLARIN_AVX2 inline M vge(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
}
MELLARIN_AVX2 inline V vsel(M m, V a, V b) {
    return _mm256_blendv_ps(b, a, m);
}
MELLARIN_AVX2 inline M mand(M a, M b) {
    return _mm256_and_ps(a, b);
}
MELLARIN_AVX2 inline M mor(M a, M b) {
    return _mm256_or_ps(a, b);
}

#include "render/triangle_major/shadows/interval_cull.inl"

#undef MELLARIN_LANE_FN

MELLARIN_AVX2 inline IvVec boxInterval(const Box3& box) {
    return IvVec{Iv{vset(box.lo[0]), vset(box.hi[0])}, Iv{vset(box.lo[1]), vset(box.hi[1])},
                 Iv{vset(box.lo[2]), vset(box.hi[2])}};
}

MELLARIN_AVX2 inline VVec loadVec(const float (&v)[3][kLanes]) {
    return VVec{_mm256_loadu_ps(v[0]), _mm256_loadu_ps(v[1]), _mm256_loadu_ps(v[2])};
}

MELLARIN_AVX2 inline uint32_t laneBits(int32_t count) {
    return count >= kLanes ? 0xFFu : (1u << count) - 1u;
}

MELLARIN_AVX2 inline V broadcast(const float (&v)[kLanes], int32_t lane) {
    return _mm256_broadcast_ss(&v[lane]);
}

MELLARIN_AVX2 inline V absolute8(V a) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}

// dot(): y product rounded, then fma(x), then fma(z).
MELLARIN_AVX2 inline V dot8(V ax, V ay, V az, V bx, V by, V bz) {
    return _mm256_fmadd_ps(az, bz, _mm256_fmadd_ps(ax, bx, _mm256_mul_ps(ay, by)));
}

}  // namespace avx2_lanes

using namespace avx2_lanes;

// Component-wise helpers over eight lanes with the fused structure of sub, cross and dot.
struct V3 {
    V x;
    V y;
    V z;
};

MELLARIN_AVX2 inline V3 load3(const float (&v)[3][kLanes]) {
    return V3{_mm256_loadu_ps(v[0]), _mm256_loadu_ps(v[1]), _mm256_loadu_ps(v[2])};
}

MELLARIN_AVX2 inline void store3(float (&dst)[3][kLanes], V3 v) {
    _mm256_storeu_ps(dst[0], v.x);
    _mm256_storeu_ps(dst[1], v.y);
    _mm256_storeu_ps(dst[2], v.z);
}

MELLARIN_AVX2 inline V3 sub3(V3 a, V3 b) {
    return V3{_mm256_sub_ps(a.x, b.x), _mm256_sub_ps(a.y, b.y), _mm256_sub_ps(a.z, b.z)};
}

// cross(a, b): component = fma(p, q, -(r * s)), the negative product rounded first.
MELLARIN_AVX2 inline V3 cross3(V3 a, V3 b) {
    return V3{_mm256_fmsub_ps(a.y, b.z, _mm256_mul_ps(a.z, b.y)),
              _mm256_fmsub_ps(a.z, b.x, _mm256_mul_ps(a.x, b.z)),
              _mm256_fmsub_ps(a.x, b.y, _mm256_mul_ps(a.y, b.x))};
}

MELLARIN_AVX2 inline V dot3(V3 a, V3 b) {
    return dot8(a.x, a.y, a.z, b.x, b.y, b.z);
}

MELLARIN_AVX2 inline V3 splat3(Vec3 v) {
    return V3{_mm256_set1_ps(v.x), _mm256_set1_ps(v.y), _mm256_set1_ps(v.z)};
}

// The three corners of up to eight triangles, read as readVec3 does: a corner index is inside
// the positions exactly when index * 3 + 2 < position_count (in 64 bits); otherwise, and in
// lanes at and beyond count, the corner is the default position (0, 0, 0), bit for bit. A
// triple followed by at least one more float is read with one 16-byte load (the fourth float
// is dropped by the transpose), the last triple of the array float by float, so nothing past
// the array is touched.
struct Corners8 {
    V3 p[3];
};

MELLARIN_AVX2 inline __m128 readCorner(const MeshView& mesh, uint32_t index) {
    if (mesh.positions == nullptr) {
        return _mm_setzero_ps();
    }
    const int64_t first = static_cast<int64_t>(index) * 3;
    if (first + 3 < static_cast<int64_t>(mesh.position_count)) {
        return _mm_loadu_ps(mesh.positions + first);
    }
    if (first + 2 < static_cast<int64_t>(mesh.position_count)) {
        const float* t = mesh.positions + first;
        return _mm_setr_ps(t[0], t[1], t[2], 0.0f);
    }
    return _mm_setzero_ps();
}

// Rows r0..r7 of (x, y, z, w) into the columns x, y, z of eight lanes.
MELLARIN_AVX2 inline V3 transposeCorners(const __m128 (&r)[kLanes]) {
    const V a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[0]), r[4], 1);
    const V a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[1]), r[5], 1);
    const V a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[2]), r[6], 1);
    const V a3 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[3]), r[7], 1);
    const V t0 = _mm256_unpacklo_ps(a0, a1);  // x0 x1 y0 y1 | x4 x5 y4 y5
    const V t1 = _mm256_unpacklo_ps(a2, a3);  // x2 x3 y2 y3 | x6 x7 y6 y7
    const V t2 = _mm256_unpackhi_ps(a0, a1);  // z0 z1 w0 w1 | ...
    const V t3 = _mm256_unpackhi_ps(a2, a3);
    return V3{_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
              _mm256_shuffle_ps(t2, t3, 0x44)};
}

template <class TriangleAt>
MELLARIN_AVX2 inline Corners8 gatherCorners(const MeshView& mesh, int32_t count,
                                            TriangleAt triangle_at) {
    __m128 rows[3][kLanes];
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        if (lane < count) {
            const int64_t first = static_cast<int64_t>(triangle_at(lane)) * 3;
            for (int32_t corner = 0; corner < 3; ++corner) {
                rows[corner][lane] = readCorner(mesh, mesh.indices[first + corner]);
            }
        } else {
            for (int32_t corner = 0; corner < 3; ++corner) {
                rows[corner][lane] = _mm_setzero_ps();
            }
        }
    }
    return Corners8{
        {transposeCorners(rows[0]), transposeCorners(rows[1]), transposeCorners(rows[2])}};
}

// The footprint cull of ShadowFootprint over eight triangles' corners, with the extents.
MELLARIN_AVX2 inline uint32_t footprintKeeps(const Corners8& c, const ShadowFootprint& f,
                                             V (&ext_lo)[3], V (&ext_hi)[3]) {
    for (int32_t k = 0; k < 3; ++k) {
        const V3 axis = V3{_mm256_set1_ps(f.axis[k][0]), _mm256_set1_ps(f.axis[k][1]),
                           _mm256_set1_ps(f.axis[k][2])};
        const V q0 = dot3(axis, c.p[0]);
        const V q1 = dot3(axis, c.p[1]);
        const V q2 = dot3(axis, c.p[2]);
        ext_lo[k] = _mm256_min_ps(_mm256_min_ps(q0, q1), q2);
        ext_hi[k] = _mm256_max_ps(_mm256_max_ps(q0, q1), q2);
    }
    V keep = _mm256_cmp_ps(ext_hi[2], _mm256_set1_ps(f.along_lo), _CMP_GE_OQ);
    for (int32_t k = 0; k < 2; ++k) {
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(ext_hi[k], _mm256_set1_ps(f.lo[k]), _CMP_GE_OQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(ext_lo[k], _mm256_set1_ps(f.hi[k]), _CMP_LE_OQ));
    }
    return static_cast<uint32_t>(_mm256_movemask_ps(keep));
}

MELLARIN_AVX2 uint32_t shadowLoadCullAvx2(const MeshView& mesh, const uint32_t* triangles,
                                          int32_t count, Vec3 light, const Box3& origins,
                                          const ShadowFootprint& footprint, ShadowBlock& block) {
    const Corners8 c = gatherCorners(mesh, count, [&](int32_t lane) { return triangles[lane]; });
    V ext_lo[3];
    V ext_hi[3];
    const uint32_t near = footprintKeeps(c, footprint, ext_lo, ext_hi) & laneBits(count);
    if (near == 0) {
        return 0;
    }
    // shadowPrecomputeAvx2's operations.
    const V3 p0 = c.p[0];
    const V3 edge1 = sub3(c.p[1], p0);
    const V3 edge2 = sub3(c.p[2], p0);
    const V3 pvec = cross3(splat3(light), edge2);
    const V det = dot3(edge1, pvec);
    const V inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const V alive = _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
    // shadowCullAvx2's operations.
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses = shadowMissesAll(VVec{p0.x, p0.y, p0.z}, VVec{edge1.x, edge1.y, edge1.z},
                                     VVec{edge2.x, edge2.y, edge2.z}, VVec{pvec.x, pvec.y, pvec.z},
                                     inv_det, boxInterval(origins), l);
    const uint32_t mask =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_andnot_ps(misses, alive))) & near;
    if (mask != 0) {
        store3(block.p0, p0);
        store3(block.p1, c.p[1]);
        store3(block.p2, c.p[2]);
        store3(block.e1, edge1);
        store3(block.e2, edge2);
        store3(block.pv, pvec);
        _mm256_storeu_ps(block.inv_det, inv_det);
        _mm256_storeu_ps(block.across_lo[0], ext_lo[0]);
        _mm256_storeu_ps(block.across_lo[1], ext_lo[1]);
        _mm256_storeu_ps(block.across_hi[0], ext_hi[0]);
        _mm256_storeu_ps(block.across_hi[1], ext_hi[1]);
        _mm256_storeu_ps(block.along_hi, ext_hi[2]);
        for (int32_t i = 0; i < count; ++i) {
            block.index[i] = triangles[i];
        }
        block.count = count;
    }
    return mask;
}

MELLARIN_AVX2 uint64_t shadowNearAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first,
                                      int32_t count, const ShadowFootprint& near) {
    V3 axis[3];
    for (int32_t k = 0; k < 3; ++k) {
        axis[k] = V3{_mm256_set1_ps(near.axis[k][0]), _mm256_set1_ps(near.axis[k][1]),
                     _mm256_set1_ps(near.axis[k][2])};
    }
    const V lo_a = _mm256_set1_ps(near.lo[0]);
    const V lo_b = _mm256_set1_ps(near.lo[1]);
    const V hi_a = _mm256_set1_ps(near.hi[0]);
    const V hi_b = _mm256_set1_ps(near.hi[1]);
    const V along_lo = _mm256_set1_ps(near.along_lo);
    // Corners with an index up to this one have all three coordinates and one more float
    // readable, so readCorner's first case loads them (-1: none has).
    const int64_t last_loadable =
        mesh.positions != nullptr && mesh.position_count >= 4 ? (mesh.position_count - 4) / 3 : -1;
    uint64_t kept = 0;
    for (int32_t base = 0; base < count; base += kLanes) {
        const int32_t n = count - base < kLanes ? count - base : kLanes;
        __m128 rows[kLanes];
        uint32_t corner[kLanes];
        uint32_t highest = 0;
        const uint32_t at = first + static_cast<uint32_t>(base);
        for (int32_t lane = 0; lane < n; ++lane) {
            const uint32_t position = at + static_cast<uint32_t>(lane);
            const uint32_t triangle = order != nullptr ? order[position] : position;
            corner[lane] = mesh.indices[static_cast<int64_t>(triangle) * 3];
            highest = corner[lane] > highest ? corner[lane] : highest;
        }
        if (n == kLanes && static_cast<int64_t>(highest) <= last_loadable) {
            // The common case, without readCorner's tests lane by lane.
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                rows[lane] = _mm_loadu_ps(mesh.positions + static_cast<int64_t>(corner[lane]) * 3);
            }
        } else {
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                rows[lane] = lane < n ? readCorner(mesh, corner[lane]) : _mm_setzero_ps();
            }
        }
        const V3 p = transposeCorners(rows);
        // The same dot product footprintKeeps takes of each corner.
        const V qa = dot3(axis[0], p);
        const V qb = dot3(axis[1], p);
        const V ql = dot3(axis[2], p);
        V keep = _mm256_cmp_ps(ql, along_lo, _CMP_GE_OQ);
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(qa, lo_a, _CMP_GE_OQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(qa, hi_a, _CMP_LE_OQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(qb, lo_b, _CMP_GE_OQ));
        keep = _mm256_and_ps(keep, _mm256_cmp_ps(qb, hi_b, _CMP_LE_OQ));
        kept |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(keep)) & laneBits(n))
                << base;
    }
    return kept;
}

MELLARIN_AVX2 void shadowPrepassAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first,
                                     int32_t count, const float (&axis)[kPrepassAxes][3],
                                     ShadowPrepassBlock& block) {
    const Corners8 c = gatherCorners(mesh, count, [&](int32_t lane) {
        const uint32_t position = first + static_cast<uint32_t>(lane);
        return order != nullptr ? order[position] : position;
    });
    const V limit = _mm256_set1_ps(kMaxCoordinate);
    V tame = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int32_t corner = 0; corner < 3; ++corner) {
        store3(block.p[corner], c.p[corner]);
        const V* q[3] = {&c.p[corner].x, &c.p[corner].y, &c.p[corner].z};
        for (const V* v : q) {
            tame = _mm256_and_ps(tame, _mm256_cmp_ps(absolute8(*v), limit, _CMP_LE_OQ));
        }
    }
    V widest = _mm256_setzero_ps();
    for (int32_t k = 0; k < kPrepassAxes; ++k) {
        const V3 a{_mm256_set1_ps(axis[k][0]), _mm256_set1_ps(axis[k][1]),
                   _mm256_set1_ps(axis[k][2])};
        const V q0 = dot3(a, c.p[0]);
        const V q1 = dot3(a, c.p[1]);
        const V q2 = dot3(a, c.p[2]);
        const V lo = _mm256_min_ps(_mm256_min_ps(q0, q1), q2);
        const V hi = _mm256_max_ps(_mm256_max_ps(q0, q1), q2);
        _mm256_storeu_ps(block.lo[k], lo);
        _mm256_storeu_ps(block.hi[k], hi);
        if (k < 3) {
            widest = _mm256_max_ps(widest, _mm256_sub_ps(hi, lo));
        }
    }
    // Lanes past count hold (0, 0, 0) corners, so their extents are 0; untame ones are masked.
    widest = _mm256_and_ps(widest, tame);
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(widest), _mm256_extractf128_ps(widest, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    block.spread = _mm_cvtss_f32(m);
    block.tame = static_cast<uint32_t>(_mm256_movemask_ps(tame)) & laneBits(count);
}

MELLARIN_AVX2 uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light) {
    const V3 p0 = load3(block.p0);
    const V3 edge1 = sub3(load3(block.p1), p0);
    const V3 edge2 = sub3(load3(block.p2), p0);
    const V3 pvec = cross3(splat3(light), edge2);
    const V det = dot3(edge1, pvec);
    store3(block.e1, edge1);
    store3(block.e2, edge2);
    store3(block.pv, pvec);
    _mm256_storeu_ps(block.inv_det, _mm256_div_ps(_mm256_set1_ps(1.0f), det));
    const V alive = _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
    return static_cast<uint32_t>(_mm256_movemask_ps(alive)) & laneBits(block.count);
}

MELLARIN_AVX2 uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses =
        shadowMissesAll(loadVec(block.p0), loadVec(block.e1), loadVec(block.e2), loadVec(block.pv),
                        _mm256_loadu_ps(block.inv_det), boxInterval(origins), l);
    const uint32_t miss_bits = static_cast<uint32_t>(_mm256_movemask_ps(misses));
    return ~miss_bits & laneBits(block.count);
}

}  // namespace triangle_major
}  // namespace mellarin

#else  // not x86: cpuSupportsAvx2Fma() is false, so these are never called.

namespace mellarin {
namespace triangle_major {

uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    return shadowCullScalar(block, origins, light);
}
uint32_t shadowLoadCullAvx2(const MeshView&, const uint32_t*, int32_t, Vec3, const Box3&,
                            const ShadowFootprint&, ShadowBlock&) {
    return 0;
}
uint64_t shadowNearAvx2(const MeshView&, uint32_t, int32_t, const ShadowFootprint&) {
    return 0;
}
uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light) {
    return shadowPrecomputeScalar(block, light);
}
void shadowPrepassAvx2(const MeshView&, uint32_t, int32_t, const float (&)[kPrepassAxes][3],
                       ShadowPrepassBlock& block) {
    block.tame = 0;
}
}  // namespace triangle_major
}  // namespace mellarin

#endif
