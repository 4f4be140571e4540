// The ray-triangle loops of the lane walk, one table per instruction set, chosen once per call
// with the triangle-major renderer's (api/render_frame.cpp). Every entry of every table answers
// exactly what the walk's closestHit and anyHit answer for each of its rays: the AVX2 + FMA entries
// do the same IEEE operations in the same order on the same operands, eight rays side by side.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/table_call.h"

namespace mellarin {
namespace ray_lanes {

constexpr int32_t kRayLanes = 8;

// Up to kRayLanes rays, one component per array; entries at and past the count are read but
// their answers are ignored, so all kRayLanes entries must hold some value.
struct RayLanes {
    float x[kRayLanes];
    float y[kRayLanes];
    float z[kRayLanes];
};

// Triangles by number (triangle k uses index entries 3k .. 3k + 2): the first `count` of
// them when `numbers` is null, else numbers[0 .. count - 1] in that order.
struct TriangleList {
    const uint32_t* numbers;
    int64_t count;
};

// The pixels of up to kRayLanes primary rays of the frame's picture. All kRayLanes entries of
// x and y must name pixels of the picture: lanes at and past the count are traced too, and
// their answers ignored.
struct PixelLanes {
    int32_t x[kRayLanes];
    int32_t y[kRayLanes];
};

// closestHit(mesh, eye, direction i) for the n <= kRayLanes directions: bit i set when it
// finds a hit, with the number of the triangle it keeps in holder[i]; other holder entries
// are left unspecified.
using ClosestHitsFn = uint32_t (*)(const MeshView& mesh, Vec3 eye, const RayLanes& directions,
                                   int32_t n, uint32_t* holder);
// For the n <= kRayLanes origins, bit i set when some triangle of `triangles` is hit by the ray
// from origin i along `light` with t < kShadowMaxT (anyHit's answer over those triangles).
// Stops once every ray is answered.
using AnyHitsFn = uint32_t (*)(const MeshView& mesh, TriangleList triangles, Vec3 light,
                               const RayLanes& origins, int32_t n);
// closestHit's replacement step for triangle `candidate` on the primary rays of the n <=
// kRayLanes pixels: bit i set when intersectTriangle accepts the ray and, where bit i of `held`
// is set, its t is smaller than that of triangle holder[i] for the same ray (intersectTriangle's
// t, or 0 when it rejects the ray, as a zeroed Hit holds). holder[i] is read only for held lanes.
using TakePixelsFn = uint32_t (*)(const Frame& frame, const PixelLanes& pixels, int32_t n,
                                  uint32_t candidate, const uint32_t* holder, uint32_t held);

struct LaneKernels {
    ClosestHitsFn closest_hits;
    AnyHitsFn any_hits;
    TakePixelsFn take_pixels;
};

MELLARIN_TABLE_CALL inline uint32_t closestHits(const LaneKernels& kernels, const MeshView& mesh,
                                                Vec3 eye, const RayLanes& directions, int32_t n,
                                                uint32_t* holder) {
    return kernels.closest_hits(mesh, eye, directions, n, holder);
}

MELLARIN_TABLE_CALL inline uint32_t anyHits(const LaneKernels& kernels, const MeshView& mesh,
                                            TriangleList triangles, Vec3 light,
                                            const RayLanes& origins, int32_t n) {
    return kernels.any_hits(mesh, triangles, light, origins, n);
}

MELLARIN_TABLE_CALL inline uint32_t takePixels(const LaneKernels& kernels, const Frame& frame,
                                               const PixelLanes& pixels, int32_t n,
                                               uint32_t candidate, const uint32_t* holder,
                                               uint32_t held) {
    return kernels.take_pixels(frame, pixels, n, candidate, holder, held);
}

const LaneKernels& scalarLaneKernels();
// Call only when cpuSupportsAvx2Fma(); falls back to the scalar table on builds without
// x86 intrinsics. The render plan picks it together with triangle_major::avx2Kernels().
const LaneKernels& avx2LaneKernels();

}  // namespace ray_lanes
}  // namespace mellarin
