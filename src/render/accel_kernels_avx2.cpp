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
#include "render/accel_kernels.h"
#include "render/shading.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Tests rays against triangles eight lanes at a time, in two layouts. The load, precompute and
// cull steps put eight triangles in the lanes and weigh them against one box of ray directions or
// origins; the packet steps spread one triangle over all lanes and test it against eight rays.
// Data passes through a block: load fills corners and indices, precompute derives the edges and
// products that depend only on the shared eye or light, and cull and packet read those, so
// precompute must come before both. The masks returned carry one bit per lane. A function that
// lacks this attribute cannot use these intrinsics in a build without AVX2 enabled.
#define MELLARIN_AVX2 __attribute__((target("avx2,fma")))

namespace mellarin {
namespace accel {
namespace avx2_lanes {

using V = __m256;
using M = __m256;
// Stays defined only around the include further down, which sits inside this namespace after V, M
// and the small v functions so that its lane code can be built on them.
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
// Computes a * b + c with a single rounding. Replacing it by vmul and vadd would round twice and
// could change the last bit.
MELLARIN_AVX2 inline V vfma(V a, V b, V c) {
    return _mm256_fmadd_ps(a, b, c);
}
// The instruction returns its second operand when either one is NaN, and also when both are zeros
// of different sign, so swapping a and b can change the result. vmax behaves the same way.
MELLARIN_AVX2 inline V vmin(V a, V b) {
    return _mm256_min_ps(a, b);
}
MELLARIN_AVX2 inline V vmax(V a, V b) {
    return _mm256_max_ps(a, b);
}
// Flips only the sign bit, which also turns +0 into -0. Computing 0 - a would give +0 there.
MELLARIN_AVX2 inline V vneg(V a) {
    return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
}
// Ordered and quiet: a lane with a NaN operand yields false. The same holds for vgt and vge, so
// the negation of vlt is not the same as vge once NaN can occur.
MELLARIN_AVX2 inline M vlt(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
}
MELLARIN_AVX2 inline M vgt(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
}
MELLARIN_AVX2 inline M vge(V a, V b) {
    return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
}
// Picks a where the mask is set and b elsewhere. The blend instruction takes its second operand on
// a set mask, hence the reversed arguments; it looks only at the sign bit of each mask lane.
MELLARIN_AVX2 inline V vsel(M m, V a, V b) {
    return _mm256_blendv_ps(b, a, m);
}
MELLARIN_AVX2 inline M mand(M a, M b) {
    return _mm256_and_ps(a, b);
}
MELLARIN_AVX2 inline M mor(M a, M b) {
    return _mm256_or_ps(a, b);
}

#include "render/accel_interval.inl"

#undef MELLARIN_LANE_FN

// Repeats the low and high bound of each axis in all lanes, so that eight different triangles are
// weighed against the same box.
MELLARIN_AVX2 inline IvVec boxInterval(const Box3& box) {
    return IvVec{Iv{vset(box.lo[0]), vset(box.hi[0])}, Iv{vset(box.lo[1]), vset(box.hi[1])},
                 Iv{vset(box.lo[2]), vset(box.hi[2])}};
}

// Uses unaligned loads, so the arrays need no 32-byte alignment.
MELLARIN_AVX2 inline VVec loadVec(const float (&v)[3][kLanes]) {
    return VVec{_mm256_loadu_ps(v[0]), _mm256_loadu_ps(v[1]), _mm256_loadu_ps(v[2])};
}

// Mask of the lanes in use: count 3 gives (1 << 3) - 1 = 7, count 0 gives 0, and 8 or more gives
// 0xFF. Every mask built from eight computed lanes is cut down with this, because lanes past count
// hold filler triangles.
MELLARIN_AVX2 inline uint32_t laneBits(int32_t count) {
    return count >= kLanes ? 0xFFu : (1u << count) - 1u;
}

// Copies one triangle's value out of a block into all lanes, which turns the eight-triangle
// storage into the one-triangle-per-eight-rays layout of the packet kernels.
MELLARIN_AVX2 inline V broadcast(const float (&v)[kLanes], int32_t lane) {
    return _mm256_broadcast_ss(&v[lane]);
}

// Clears the sign bit. A NaN stays NaN, so the comparison that follows still decides what happens
// to it.
MELLARIN_AVX2 inline V absolute8(V a) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}

// dot() of Part-free form: y product rounded, then fma(x), then fma(z).
MELLARIN_AVX2 inline V dot8(V ax, V ay, V az, V bx, V by, V bz) {
    // The nesting fixes the rounding order: y first, then x, then z. Reordering the terms is equal
    // in algebra but not bit for bit.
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
    // Indexed by corner; each entry holds that corner's x, y and z for eight triangles.
    V3 p[3];
};

MELLARIN_AVX2 inline __m128 readCorner(const MeshView& mesh, uint32_t index) {
    // Without a position array every corner reads as the origin, whatever position_count says.
    if (mesh.positions == nullptr) {
        return _mm_setzero_ps();
    }
    // Widened before multiplying, since an index near the top of 32 bits times 3 would wrap and
    // could land inside the array again.
    const int64_t first = static_cast<int64_t>(index) * 3;
    // With 9 floats, index 1 starts at 3 and 6 < 9, so floats 3 to 6 can be read in one load.
    // Index 2 starts at 6 and 9 < 9 fails, so it falls to the next test, where 8 < 9 holds. Index
    // 3 starts at 9 and fails both, giving zeros.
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
    // Unpack and shuffle work inside each 128-bit half, so row 4 is put beside row 0, row 5 beside
    // row 1 and so on. Both halves then go through the same 4 by 4 transpose, and the lanes come
    // out in the order 0 to 7 with no further permutation.
    const V a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[0]), r[4], 1);
    const V a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[1]), r[5], 1);
    const V a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[2]), r[6], 1);
    const V a3 = _mm256_insertf128_ps(_mm256_castps128_ps256(r[3]), r[7], 1);
    const V t0 = _mm256_unpacklo_ps(a0, a1);  // x0 x1 y0 y1 | x4 x5 y4 y5
    const V t1 = _mm256_unpacklo_ps(a2, a3);  // x2 x3 y2 y3 | x6 x7 y6 y7
    const V t2 = _mm256_unpackhi_ps(a0, a1);  // z0 z1 w0 w1 | ...
    const V t3 = _mm256_unpackhi_ps(a2, a3);
    // 0x44 joins the lower pairs of both inputs (x0 x1 with x2 x3) and 0xEE the upper pairs (y0 y1
    // with y2 y3). The w column is never assembled, which drops the fourth float of each row.
    return V3{_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE),
              _mm256_shuffle_ps(t2, t3, 0x44)};
}

template <class TriangleAt>
MELLARIN_AVX2 inline Corners8 gatherCorners(const MeshView& mesh, int32_t count,
                                            TriangleAt triangle_at) {
    __m128 rows[3][kLanes];
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        // triangle_at is called only for lanes below count, so a list shorter than eight entries
        // is not read past its end.
        if (lane < count) {
            // Only the corner index is range-checked, in readCorner. The triangle number is not,
            // so the caller must pass triangles whose three indices lie within mesh.indices.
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

template <class Block>
MELLARIN_AVX2 inline void loadBlock(const MeshView& mesh, const uint32_t* triangle, int32_t count,
                                    Block& block) {
    // Shared by the primary and shadow loaders. It fills corners, indices and count but none of
    // the derived fields, so the matching precompute has to run before the block is culled or
    // traced.
    const Corners8 c = gatherCorners(mesh, count, [&](int32_t lane) { return triangle[lane]; });
    store3(block.p0, c.p[0]);
    store3(block.p1, c.p[1]);
    store3(block.p2, c.p[2]);
    // Index entries at and beyond count keep their earlier contents; count is what marks them as
    // unused.
    for (int32_t i = 0; i < count; ++i) {
        block.index[i] = triangle[i];
    }
    block.count = count;
}

// Takes an explicit list of triangle numbers, so a block can hold triangles that are not
// neighbours in the mesh. primaryLoadCullAvx2 instead works on a consecutive run from first.
MELLARIN_AVX2 void primaryLoadAvx2(const MeshView& mesh, const uint32_t* triangle, int32_t count,
                                   PrimaryBlock& block) {
    loadBlock(mesh, triangle, count, block);
}

MELLARIN_AVX2 void shadowLoadAvx2(const MeshView& mesh, const uint32_t* triangle, int32_t count,
                                  ShadowBlock& block) {
    loadBlock(mesh, triangle, count, block);
}

MELLARIN_AVX2 uint32_t primaryLoadCullAvx2(const MeshView& mesh, uint32_t first, int32_t count,
                                           Vec3 eye, const Box3& dirs) {
    const Corners8 c = gatherCorners(
        mesh, count, [&](int32_t lane) { return first + static_cast<uint32_t>(lane); });
    // primaryPrecomputeAvx2's operations.
    const V3 p0 = c.p[0];
    // Repeats the precompute and cull arithmetic on registers and stores nothing. Only the mask
    // leaves this function, so a surviving triangle still needs a block filled by load and
    // precompute before a packet can test it. A change to either of those kernels has to be made
    // here too, or the masks will differ.
    const V3 edge1 = sub3(c.p[1], p0);
    const V3 edge2 = sub3(c.p[2], p0);
    const V3 tvec = sub3(splat3(eye), p0);
    const V3 qvec = cross3(tvec, edge1);
    const V tnum = dot3(edge2, qvec);
    // primaryCullAvx2's operations.
    const M misses = primaryMissesAll(VVec{edge1.x, edge1.y, edge1.z},
                                      VVec{edge2.x, edge2.y, edge2.z}, VVec{tvec.x, tvec.y, tvec.z},
                                      VVec{qvec.x, qvec.y, qvec.z}, tnum, boxInterval(dirs));
    // One bit per lane, taken from the sign bit of the mask, set where the triangle is ruled out.
    // The inversion below makes a set bit mean "keep", and would also set the lanes past count if
    // laneBits did not clear them.
    const uint32_t miss_bits = static_cast<uint32_t>(_mm256_movemask_ps(misses));
    return ~miss_bits & laneBits(count);
}

MELLARIN_AVX2 uint32_t shadowLoadCullAvx2(const MeshView& mesh, uint32_t first, int32_t count,
                                          Vec3 light, const Box3& origins, ShadowBlock& block) {
    const Corners8 c = gatherCorners(
        mesh, count, [&](int32_t lane) { return first + static_cast<uint32_t>(lane); });
    // shadowPrecomputeAvx2's operations.
    const V3 p0 = c.p[0];
    // Unlike the primary version this one can fill the block itself, since the edges, pvec and
    // inv_det are already at hand when the cull is decided.
    const V3 edge1 = sub3(c.p[1], p0);
    const V3 edge2 = sub3(c.p[2], p0);
    const V3 pvec = cross3(splat3(light), edge2);
    const V det = dot3(edge1, pvec);
    // A zero determinant gives an infinity or NaN here without harm, because alive is false in
    // that lane and its bit is removed from the mask.
    const V inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    // "Not less than" is true for NaN, so a NaN determinant keeps its lane alive just as the
    // scalar rejection would. The absolute value accepts triangles facing either way.
    const V alive = _mm256_cmp_ps(absolute8(det), _mm256_set1_ps(kDeterminantEpsilon), _CMP_NLT_UQ);
    // shadowCullAvx2's operations.
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses = shadowMissesAll(VVec{p0.x, p0.y, p0.z}, VVec{edge1.x, edge1.y, edge1.z},
                                     VVec{edge2.x, edge2.y, edge2.z}, VVec{pvec.x, pvec.y, pvec.z},
                                     inv_det, boxInterval(origins), l);
    // andnot inverts its first operand, so this is "alive and not missed". Both conditions are
    // needed: shadowPacketAvx2 does not repeat the determinant test.
    const uint32_t mask =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_andnot_ps(misses, alive))) &
        laneBits(count);
    // When no lane survives the block is left untouched, so its contents must not be used after a
    // result of 0. When at least one survives, all eight lanes are stored, culled ones included,
    // and only the mask tells them apart.
    if (mask != 0) {
        store3(block.p0, p0);
        store3(block.p1, c.p[1]);
        store3(block.p2, c.p[2]);
        store3(block.e1, edge1);
        store3(block.e2, edge2);
        store3(block.pv, pvec);
        _mm256_storeu_ps(block.inv_det, inv_det);
        for (int32_t i = 0; i < count; ++i) {
            block.index[i] = first + static_cast<uint32_t>(i);
        }
        block.count = count;
    }
    return mask;
}

// All primary rays start at the eye, so tvec, qvec and tnum depend on the triangle alone and are
// computed once. Example: corners (0,0,5), (1,0,5), (0,1,5) and eye (0,0,0) give edges (1,0,0) and
// (0,1,0), tvec (0,0,-5), qvec (0,-5,0) and tnum -5. A ray along (0,0,1) then has det -1, so t =
// -5 * -1 = 5.
MELLARIN_AVX2 void primaryPrecomputeAvx2(PrimaryBlock& block, Vec3 eye) {
    const V3 p0 = load3(block.p0);
    const V3 edge1 = sub3(load3(block.p1), p0);
    const V3 edge2 = sub3(load3(block.p2), p0);
    const V3 tvec = sub3(splat3(eye), p0);
    const V3 qvec = cross3(tvec, edge1);
    store3(block.e1, edge1);
    store3(block.e2, edge2);
    store3(block.tv, tvec);
    store3(block.qv, qvec);
    _mm256_storeu_ps(block.tnum, dot3(edge2, qvec));
}

// All shadow rays share the direction of the light, so here pvec and the determinant are fixed per
// triangle, while tvec and qvec change with each origin. The returned mask must be applied by the
// caller, since the block has no field that records which lanes passed the determinant test.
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

// Needs the fields written by primaryPrecomputeAvx2. A set bit in the result means the triangle
// could not be ruled out for the box, not that a ray hits it.
MELLARIN_AVX2 uint32_t primaryCullAvx2(const PrimaryBlock& block, const Box3& dirs) {
    const M misses =
        primaryMissesAll(loadVec(block.e1), loadVec(block.e2), loadVec(block.tv), loadVec(block.qv),
                         _mm256_loadu_ps(block.tnum), boxInterval(dirs));
    const uint32_t miss_bits = static_cast<uint32_t>(_mm256_movemask_ps(misses));
    return ~miss_bits & laneBits(block.count);
}

// Tests only the box of origins. Lanes that shadowPrecomputeAvx2 dropped for a small determinant
// can come back set here, so the two masks have to be combined.
MELLARIN_AVX2 uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses =
        shadowMissesAll(loadVec(block.p0), loadVec(block.e1), loadVec(block.e2), loadVec(block.pv),
                        _mm256_loadu_ps(block.inv_det), boxInterval(origins), l);
    const uint32_t miss_bits = static_cast<uint32_t>(_mm256_movemask_ps(misses));
    return ~miss_bits & laneBits(block.count);
}

MELLARIN_AVX2 void primaryPacketAvx2(const PrimaryChunk& chunk, const uint8_t* list, int32_t n,
                                     Vec3 eye, const float* dx, const float* dy, const float* dz,
                                     int32_t lanes, float* best_t, uint32_t* best_index) {
    (void)eye;  // enters only through tvec, qvec and tnum, precomputed per triangle
    const V zero = _mm256_setzero_ps();
    const V one = _mm256_set1_ps(1.0f);
    const V eps = _mm256_set1_ps(kDeterminantEpsilon);
    const V min_t = _mm256_set1_ps(kMinHitT);
    const __m256i none = _mm256_set1_epi32(static_cast<int>(kNoTriangle));
    // Eight floats are read whatever lanes says, so dx, dy and dz must each have eight readable
    // entries even for a partial packet.
    const V d_x = _mm256_loadu_ps(dx);
    const V d_y = _mm256_loadu_ps(dy);
    const V d_z = _mm256_loadu_ps(dz);
    alignas(32) float t_lanes[kLanes];
    alignas(32) uint32_t i_lanes[kLanes];
    // best_t and best_index are read only up to lanes. The spare lanes get filler values; they are
    // traced along with the others, but their results are not copied back.
    for (int32_t r = 0; r < kLanes; ++r) {
        t_lanes[r] = r < lanes ? best_t[r] : 0.0f;
        i_lanes[r] = r < lanes ? best_index[r] : kNoTriangle;
    }
    V bt = _mm256_load_ps(t_lanes);
    __m256i bi = _mm256_load_si256(reinterpret_cast<const __m256i*>(i_lanes));
    for (int32_t i = 0; i < n; ++i) {
        // A list entry is a triangle's position within the chunk: 19 means block 2, lane 3. As
        // entries are bytes, a list can address at most 256 triangles.
        const PrimaryBlock& b = chunk.blocks[list[i] / kLanes];
        const int32_t lane = list[i] % kLanes;
        const V e1x = broadcast(b.e1[0], lane);
        const V e1y = broadcast(b.e1[1], lane);
        const V e1z = broadcast(b.e1[2], lane);
        const V e2x = broadcast(b.e2[0], lane);
        const V e2y = broadcast(b.e2[1], lane);
        const V e2z = broadcast(b.e2[2], lane);
        // pvec = cross(direction, edge2)
        const V pvx = _mm256_fmsub_ps(d_y, e2z, _mm256_mul_ps(d_z, e2y));
        const V pvy = _mm256_fmsub_ps(d_z, e2x, _mm256_mul_ps(d_x, e2z));
        const V pvz = _mm256_fmsub_ps(d_x, e2y, _mm256_mul_ps(d_y, e2x));
        const V det = dot8(e1x, e1y, e1z, pvx, pvy, pvz);
        // Rejected lanes are not skipped but carried on with their pass bit cleared, so the
        // infinities that a zero determinant causes in the divisions below have no effect.
        V pass = _mm256_cmp_ps(absolute8(det), eps, _CMP_NLT_UQ);
        const V inv_det = _mm256_div_ps(one, det);
        const V u = _mm256_mul_ps(dot8(broadcast(b.tv[0], lane), broadcast(b.tv[1], lane),
                                       broadcast(b.tv[2], lane), pvx, pvy, pvz),
                                  inv_det);
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(u, zero, _CMP_NLT_UQ));
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
        const V v = _mm256_mul_ps(dot8(d_x, d_y, d_z, broadcast(b.qv[0], lane),
                                       broadcast(b.qv[1], lane), broadcast(b.qv[2], lane)),
                                  inv_det);
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
        const V t = _mm256_mul_ps(broadcast(b.tnum, lane), inv_det);
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(t, min_t, _CMP_NLT_UQ));
        // True when no lane has its sign bit set, meaning no ray hit this triangle, so the update
        // can be skipped without changing the result.
        if (_mm256_testz_ps(pass, pass)) {
            continue;
        }
        // The walk's rule: take the hit when nothing was found yet or its t is strictly less.
        const V nothing_yet = _mm256_castsi256_ps(_mm256_cmpeq_epi32(bi, none));
        // On equal t the earlier entry of the list keeps the hit, so the order of the list decides
        // ties and is part of the result.
        const V take =
            _mm256_and_ps(pass, _mm256_or_ps(nothing_yet, _mm256_cmp_ps(t, bt, _CMP_LT_OQ)));
        bt = _mm256_blendv_ps(bt, t, take);
        const __m256i index = _mm256_set1_epi32(static_cast<int>(b.index[lane]));
        bi = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(bi), _mm256_castsi256_ps(index), take));
    }
    _mm256_store_ps(t_lanes, bt);
    _mm256_store_si256(reinterpret_cast<__m256i*>(i_lanes), bi);
    for (int32_t r = 0; r < lanes; ++r) {
        best_t[r] = t_lanes[r];
        best_index[r] = i_lanes[r];
    }
}

// Returns the rays of active that some listed triangle blocks. The list may contain only lanes
// that passed the determinant test, since inv_det is used here without checking. ox, oy and oz
// need eight readable entries each, whatever active holds.
MELLARIN_AVX2 uint32_t shadowPacketAvx2(const ShadowChunk& chunk, const uint8_t* list, int32_t n,
                                        Vec3 light, const float* ox, const float* oy,
                                        const float* oz, uint32_t active) {
    const V zero = _mm256_setzero_ps();
    const V one = _mm256_set1_ps(1.0f);
    const V min_t = _mm256_set1_ps(kMinHitT);
    const V max_t = _mm256_set1_ps(kShadowMaxT);
    const V lx = _mm256_set1_ps(light.x);
    const V ly = _mm256_set1_ps(light.y);
    const V lz = _mm256_set1_ps(light.z);
    const V o_x = _mm256_loadu_ps(ox);
    const V o_y = _mm256_loadu_ps(oy);
    const V o_z = _mm256_loadu_ps(oz);
    uint32_t occluded = 0;
    // Any blocker is enough, so the loop ends once every active ray has one. This works because
    // occluded is always a subset of active; with active 0 the loop body never runs.
    for (int32_t i = 0; i < n && occluded != active; ++i) {
        const ShadowBlock& b = chunk.blocks[list[i] / kLanes];
        const int32_t lane = list[i] % kLanes;
        const V e1x = broadcast(b.e1[0], lane);
        const V e1y = broadcast(b.e1[1], lane);
        const V e1z = broadcast(b.e1[2], lane);
        // tvec = sub(origin, pos0)
        const V tvx = _mm256_sub_ps(o_x, broadcast(b.p0[0], lane));
        const V tvy = _mm256_sub_ps(o_y, broadcast(b.p0[1], lane));
        const V tvz = _mm256_sub_ps(o_z, broadcast(b.p0[2], lane));
        const V inv_det = broadcast(b.inv_det, lane);
        // Example with the triangle from primaryPrecomputeAvx2, light (0,0,1) and origin
        // (0.25,0.25,0): pvec is (-1,0,0), inv_det -1 and tvec (0.25,0.25,-5), so u = -0.25 * -1 =
        // 0.25. Further down qvec is (0,-5,-0.25), which gives v = 0.25 and t = 5.
        const V u = _mm256_mul_ps(dot8(tvx, tvy, tvz, broadcast(b.pv[0], lane),
                                       broadcast(b.pv[1], lane), broadcast(b.pv[2], lane)),
                                  inv_det);
        V pass =
            _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_NLT_UQ), _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
        // qvec = cross(tvec, edge1)
        const V qx = _mm256_fmsub_ps(tvy, e1z, _mm256_mul_ps(tvz, e1y));
        const V qy = _mm256_fmsub_ps(tvz, e1x, _mm256_mul_ps(tvx, e1z));
        const V qz = _mm256_fmsub_ps(tvx, e1y, _mm256_mul_ps(tvy, e1x));
        const V v = _mm256_mul_ps(dot8(lx, ly, lz, qx, qy, qz), inv_det);
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
        const V t = _mm256_mul_ps(dot8(broadcast(b.e2[0], lane), broadcast(b.e2[1], lane),
                                       broadcast(b.e2[2], lane), qx, qy, qz),
                                  inv_det);
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(t, min_t, _CMP_NLT_UQ));
        // anyHit counts a hit only with t < max_t (ordered: a NaN t never counts).
        pass = _mm256_and_ps(pass, _mm256_cmp_ps(t, max_t, _CMP_LT_OQ));
        // Masking with active discards hits of unused lanes. Without it occluded could gain
        // foreign bits and never equal active, which would defeat the early exit.
        occluded |= static_cast<uint32_t>(_mm256_movemask_ps(pass)) & active;
    }
    return occluded;
}

MELLARIN_AVX2 void primaryDirectionsAvx2(const RenderSetup& setup, int32_t x0, int32_t y, int32_t n,
                                         int32_t width, int32_t height, float* dx, float* dy,
                                         float* dz) {
    const V half = _mm256_set1_ps(0.5f);
    const V two = _mm256_set1_ps(2.0f);
    const V one = _mm256_set1_ps(1.0f);
    // Eight consecutive pixels are always computed, even those beyond n or the right edge. The
    // surplus is thrown away by the copy at the end.
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // q = (float(x) + 0.5) / float(width); sx = fma(q, 2, -1) * half_width
    const V q = _mm256_div_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), half),
                              _mm256_set1_ps(static_cast<float>(width)));
    // Maps the pixel centre to -1..1 across the image. With width 4, pixel 0 gives q = 0.125 and
    // -0.75, and pixel 3 gives q = 0.875 and 0.75, each then scaled by half_width.
    const V sx = _mm256_mul_ps(_mm256_fmsub_ps(q, two, one), _mm256_set1_ps(setup.half_width));
    // r = (float(y) + 0.5) / float(height); sy = fma(-r, 2, 1) * half_height
    const float r = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float sy = std::fma(-r, 2.0f, 1.0f) * setup.half_height;
    const V syv = _mm256_set1_ps(sy);
    // along = add(add(forward, scale(right, sx)), scale(camera_up, sy)), nothing fused
    const V ax = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(setup.forward.x),
                                             _mm256_mul_ps(_mm256_set1_ps(setup.right.x), sx)),
                               _mm256_mul_ps(_mm256_set1_ps(setup.camera_up.x), syv));
    const V ay = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(setup.forward.y),
                                             _mm256_mul_ps(_mm256_set1_ps(setup.right.y), sx)),
                               _mm256_mul_ps(_mm256_set1_ps(setup.camera_up.y), syv));
    const V az = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(setup.forward.z),
                                             _mm256_mul_ps(_mm256_set1_ps(setup.right.z), sx)),
                               _mm256_mul_ps(_mm256_set1_ps(setup.camera_up.z), syv));
    // normalize: length = sqrt(dot(v, v)); at or below 1e-7 the result is (0, 0, 1).
    const V length = _mm256_sqrt_ps(dot8(ax, ay, az, ax, ay, az));
    // An ordered comparison, so a NaN length does not select the fallback and the NaN carries
    // through to the direction.
    const V fallback = _mm256_cmp_ps(length, _mm256_set1_ps(kNormalizeMinLength), _CMP_LE_OQ);
    // The division runs in every lane, including those with length 0; the blend then replaces
    // whatever it produced there.
    const V nx = _mm256_blendv_ps(_mm256_div_ps(ax, length), _mm256_setzero_ps(), fallback);
    const V ny = _mm256_blendv_ps(_mm256_div_ps(ay, length), _mm256_setzero_ps(), fallback);
    const V nz = _mm256_blendv_ps(_mm256_div_ps(az, length), one, fallback);
    alignas(32) float out[3][kLanes];
    _mm256_store_ps(out[0], nx);
    _mm256_store_ps(out[1], ny);
    _mm256_store_ps(out[2], nz);
    // Only n entries are written, so the outputs may be shorter than eight. n itself must not
    // exceed kLanes, the size of the buffer read here.
    for (int32_t i = 0; i < n; ++i) {
        dx[i] = out[0][i];
        dy[i] = out[1][i];
        dz[i] = out[2][i];
    }
}

}  // namespace accel
}  // namespace mellarin

#else  // not x86: cpuSupportsAvx2Fma() is false, so these are never called.

namespace mellarin {
namespace accel {

// Hands over to the scalar kernel, so the name still links on other processors and the result is
// that of the scalar code.
uint32_t primaryCullAvx2(const PrimaryBlock& block, const Box3& dirs) {
    return primaryCullScalar(block, dirs);
}
uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    return shadowCullScalar(block, origins, light);
}
void primaryPrecomputeAvx2(PrimaryBlock& block, Vec3 eye) {
    primaryPrecomputeScalar(block, eye);
}
void primaryLoadAvx2(const MeshView&, const uint32_t*, int32_t, PrimaryBlock&) {}
void shadowLoadAvx2(const MeshView&, const uint32_t*, int32_t, ShadowBlock&) {}
uint32_t primaryLoadCullAvx2(const MeshView&, uint32_t, int32_t, Vec3, const Box3&) {
    return 0xFFu;
}
uint32_t shadowLoadCullAvx2(const MeshView&, uint32_t, int32_t, Vec3, const Box3&, ShadowBlock&) {
    return 0;
}
uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light) {
    return shadowPrecomputeScalar(block, light);
}
void primaryPacketAvx2(const PrimaryChunk& chunk, const uint8_t* list, int32_t n, Vec3 eye,
                       const float* dx, const float* dy, const float* dz, int32_t lanes,
                       float* best_t, uint32_t* best_index) {
    primaryPacketScalar(chunk, list, n, eye, dx, dy, dz, lanes, best_t, best_index);
}
uint32_t shadowPacketAvx2(const ShadowChunk& chunk, const uint8_t* list, int32_t n, Vec3 light,
                          const float* ox, const float* oy, const float* oz, uint32_t active) {
    return shadowPacketScalar(chunk, list, n, light, ox, oy, oz, active);
}
// Calls primaryDirection pixel by pixel, so n is not bound to eight lanes here as it is in the
// vector version.
void primaryDirectionsAvx2(const RenderSetup& setup, int32_t x0, int32_t y, int32_t n,
                           int32_t width, int32_t height, float* dx, float* dy, float* dz) {
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 d = primaryDirection(setup, x0 + i, y, width, height);
        dx[i] = d.x;
        dy[i] = d.y;
        dz[i] = d.z;
    }
}

}  // namespace accel
}  // namespace mellarin

#endif
