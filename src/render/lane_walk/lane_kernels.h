// The ray-triangle loops of the lane walk, one table per instruction set, chosen once per call
// with the triangle-major renderer's (api/render_frame.cpp). Every entry of every table answers
// exactly what the walk's closestHit and anyHit answer for each of its rays: the AVX2 + FMA entries
// do the same IEEE operations in the same order on the same operands, eight rays side by side.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/triangle_major/kernels.h"

namespace mellarin {
namespace lane_walk {

constexpr int32_t kRayLanes = 8;

// Up to kRayLanes rays, one component per array; entries at and past the count are read but
// their answers are ignored, so all kRayLanes entries must hold some value.
struct RayLanes {
    float x[kRayLanes];
    float y[kRayLanes];
    float z[kRayLanes];
};

// closestHit(mesh, eye, direction i) for the n <= kRayLanes directions: bit i set when it
// finds a hit, with the index of the triangle it keeps in holder[i] (triangle k uses index
// entries 3k .. 3k + 2); other holder entries are left unspecified.
using ClosestHitsFn = uint32_t (*)(const MeshView& mesh, Vec3 eye, const RayLanes& directions,
                                   int32_t n, uint32_t* holder);
// anyHit(mesh, origin i, light, kShadowMaxT) for the n <= kRayLanes origins: bit i set when
// some triangle blocks ray i. Stops once every ray is answered.
using AnyHitsFn = uint32_t (*)(const MeshView& mesh, Vec3 light, const RayLanes& origins,
                               int32_t n);

struct LaneKernels {
    ClosestHitsFn closest_hits;
    AnyHitsFn any_hits;
};

MELLARIN_TABLE_CALL inline uint32_t closestHits(const LaneKernels& kernels, const MeshView& mesh,
                                                Vec3 eye, const RayLanes& directions, int32_t n,
                                                uint32_t* holder) {
    return kernels.closest_hits(mesh, eye, directions, n, holder);
}

MELLARIN_TABLE_CALL inline uint32_t anyHits(const LaneKernels& kernels, const MeshView& mesh,
                                            Vec3 light, const RayLanes& origins, int32_t n) {
    return kernels.any_hits(mesh, light, origins, n);
}

const LaneKernels& scalarLaneKernels();
// Call only when accel::cpuSupportsAvx2Fma(); falls back to the scalar table on builds without
// x86 intrinsics. The render call picks it together with triangle_major::avx2Kernels().
const LaneKernels& avx2LaneKernels();

}  // namespace lane_walk
}  // namespace mellarin
