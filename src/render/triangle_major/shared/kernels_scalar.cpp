// The portable kernels: intersectTriangle's operations one ray at a time.
#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"
#include "math/lanes8.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/triangle_major/shadows/shadow_runs.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {
namespace {

uint32_t rowSpansScalar(const Footprint& footprint, int32_t width, int32_t y0, int32_t* first,
                        int32_t* last) {
    uint32_t rows = 0;
    for (int32_t i = 0; i < 4; ++i) {
        rows |= rowSpan(footprint, width, y0 + i, &first[i], &last[i]) ? 1u << i : 0u;
    }
    return rows;
}

uint32_t laneRowSpansScalar(const FootprintBatch& batch, int32_t lane, int32_t width, int32_t y0,
                            int32_t* first, int32_t* last) {
    return rowSpansScalar(footprintOf(batch, lane), width, y0, first, last);
}

float heldTScalar(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    return heldRayT(eye, direction, p0, p1, p2);
}

#include "render/triangle_major/shared/primary_tests.inl"

// The footprint cull of triangle_major::ShadowFootprint for one triangle's corners, with the
// extents into the block's lane.
bool footprintKeeps(const Vec3 (&p)[3], const triangle_major::ShadowFootprint& f,
                    triangle_major::ShadowBlock& block, int32_t lane) {
    float ext_lo[3];
    float ext_hi[3];
    for (int32_t k = 0; k < 3; ++k) {
        const Vec3 axis{f.axis[k][0], f.axis[k][1], f.axis[k][2]};
        const float q0 = dot(axis, p[0]);
        const float q1 = dot(axis, p[1]);
        const float q2 = dot(axis, p[2]);
        ext_lo[k] = minOf(minOf(q0, q1), q2);
        ext_hi[k] = maxOf(maxOf(q0, q1), q2);
    }
    block.across_lo[0][lane] = ext_lo[0];
    block.across_lo[1][lane] = ext_lo[1];
    block.across_hi[0][lane] = ext_hi[0];
    block.across_hi[1][lane] = ext_hi[1];
    block.along_hi[lane] = ext_hi[2];
    return ext_hi[2] >= f.along_lo && ext_hi[0] >= f.lo[0] && ext_lo[0] <= f.hi[0] &&
           ext_hi[1] >= f.lo[1] && ext_lo[1] <= f.hi[1];
}

uint32_t shadowLoadCullScalar(const MeshView& mesh, const uint32_t* triangles, int32_t count,
                              Vec3 light, const triangle_major::Box3& origins,
                              const triangle_major::ShadowFootprint& footprint,
                              triangle_major::ShadowBlock& block) {
    uint32_t near = 0;
    for (int32_t lane = 0; lane < count; ++lane) {
        const uint32_t k = triangles[lane];
        const int64_t at = static_cast<int64_t>(k) * 3;
        const Vec3 p[3] = {
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at], kDefaultPosition),
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 1], kDefaultPosition),
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 2], kDefaultPosition)};
        block.p0[0][lane] = p[0].x;
        block.p0[1][lane] = p[0].y;
        block.p0[2][lane] = p[0].z;
        block.p1[0][lane] = p[1].x;
        block.p1[1][lane] = p[1].y;
        block.p1[2][lane] = p[1].z;
        block.p2[0][lane] = p[2].x;
        block.p2[1][lane] = p[2].y;
        block.p2[2][lane] = p[2].z;
        block.index[lane] = k;
        near |= footprintKeeps(p, footprint, block, lane) ? 1u << lane : 0u;
    }
    block.count = count;
    if (near == 0) {
        return 0;
    }
    const uint32_t alive = triangle_major::shadowPrecomputeScalar(block, light) & near;
    return alive == 0 ? 0 : triangle_major::shadowCullScalar(block, origins, light) & alive;
}

void shadowPrepassScalar(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                         const float (&axis)[triangle_major::kPrepassAxes][3],
                         triangle_major::ShadowPrepassBlock& block) {
    block.tame = 0;
    block.spread = 0.0f;
    for (int32_t lane = 0; lane < count; ++lane) {
        const int64_t at =
            static_cast<int64_t>(triangleAt(order, first + static_cast<uint32_t>(lane))) * 3;
        const Vec3 p[3] = {
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at], kDefaultPosition),
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 1], kDefaultPosition),
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 2], kDefaultPosition)};
        bool tame = true;
        for (int32_t corner = 0; corner < 3; ++corner) {
            block.p[corner][0][lane] = p[corner].x;
            block.p[corner][1][lane] = p[corner].y;
            block.p[corner][2][lane] = p[corner].z;
            tame = tame && vecWithinMagnitude(p[corner], kMaxCoordinate);
        }
        for (int32_t k = 0; k < triangle_major::kPrepassAxes; ++k) {
            const Vec3 a{axis[k][0], axis[k][1], axis[k][2]};
            const float q0 = dot(a, p[0]);
            const float q1 = dot(a, p[1]);
            const float q2 = dot(a, p[2]);
            block.lo[k][lane] = minOf(minOf(q0, q1), q2);
            block.hi[k][lane] = maxOf(maxOf(q0, q1), q2);
            if (k < 3 && tame) {
                block.spread = maxOf(block.spread, block.hi[k][lane] - block.lo[k][lane]);
            }
        }
        block.tame |= tame ? 1u << lane : 0u;
    }
}

uint32_t shadowReachesScalar(const triangle_major::ShadowPrepassBlock& block, uint32_t lanes,
                             Vec3 light, double* per_distance, double* reach) {
    uint32_t reachable = 0;
    for (; lanes != 0; lanes &= lanes - 1) {
        const int32_t lane = __builtin_ctz(lanes);
        Vec3 q[3];
        for (int32_t corner = 0; corner < 3; ++corner) {
            q[corner] =
                Vec3{block.p[corner][0][lane], block.p[corner][1][lane], block.p[corner][2][lane]};
        }
        if (shadowReach(sub(q[1], q[0]), sub(q[2], q[0]), light, &per_distance[lane],
                        &reach[lane])) {
            reachable |= 1u << lane;
        }
    }
    return reachable;
}

uint64_t shadowNearScalar(const MeshView& mesh, const uint32_t* order, uint32_t first,
                          int32_t count, const triangle_major::ShadowFootprint& near) {
    uint64_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t at =
            static_cast<int64_t>(triangleAt(order, first + static_cast<uint32_t>(i))) * 3;
        const Vec3 p =
            readVec3(mesh.positions, mesh.position_count, mesh.indices[at], kDefaultPosition);
        // The same dot product footprintKeeps takes of each corner.
        float q[3];
        for (int32_t k = 0; k < 3; ++k) {
            q[k] = dot(Vec3{near.axis[k][0], near.axis[k][1], near.axis[k][2]}, p);
        }
        if (q[2] >= near.along_lo && q[0] >= near.lo[0] && q[0] <= near.hi[0] &&
            q[1] >= near.lo[1] && q[1] <= near.hi[1]) {
            kept |= uint64_t{1} << i;
        }
    }
    return kept;
}

#include "render/triangle_major/shared/shadow_tests.inl"

const Kernels kScalarKernels{footprintsScalar,  rowSpansScalar,       heldTScalar,
                             rowTestLanes,      shadowLoadCullScalar, shadowRaysTestLanes,
                             shadeGroupScalar,  shadowPrepassScalar,  shadowReachesScalar,
                             listTestLanes,     laneRowSpansScalar,   shadowNearScalar,
                             shadowRunTestLanes};

}  // namespace

const Kernels& scalarKernels() {
    return kScalarKernels;
}

}  // namespace triangle_major
}  // namespace mellarin
