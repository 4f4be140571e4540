// Shadow rays answered in batches: origins queued in screen order, sorted into a small grid
// across the light, and each triangle that may reach the batch tested only against the
// origins of the grid cells its proven light-space footprint covers.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/accel_kernels.h"
#include "render/camera.h"
#include "render/triangle_major/kernels.h"
#include "render/triangle_major/shadow_runs.h"

namespace mellarin {
namespace triangle_major {

// Rays answered at once: every batch streams the triangles its bounds let through, so with an
// order without locality (every leaf spanning the mesh) the time is the number of batches
// times the triangles; the stack's limit sets the size (the stack-depth test).
constexpr int32_t kShadowBatch = 640;
constexpr int32_t kShadowGridSide = 16;
constexpr int32_t kShadowCells = kShadowGridSide * kShadowGridSide;
static_assert(kShadowBatch + 8 <= 65535, "cell starts, counts and places are 16-bit");
// Triangles with a corner beyond the magnitude limits that a call keeps in a list; a call
// with more goes to the lane walk.
constexpr int32_t kMaxWildTriangles = 256;

struct ShadowBatch {
    // The origin, then along the two axes across the light and along the light; kLanes
    // entries past the batch are readable, for the eight-wide selection and test of rays.
    float ox[kShadowBatch + accel::kLanes];
    float oy[kShadowBatch + accel::kLanes];
    float oz[kShadowBatch + accel::kLanes];
    float across_a[kShadowBatch + accel::kLanes];
    float across_b[kShadowBatch + accel::kLanes];
    float along[kShadowBatch + accel::kLanes];
    uint32_t pixel[kShadowBatch];  // y * width + x (below 2^29: the buffer size is an int32)
    Rgb8 lit[kShadowBatch];
    Rgb8 dark[kShadowBatch];
    uint16_t cell_start[kShadowCells + 1];  // the rays are sorted by grid cell when answered
    uint8_t occluded[kShadowBatch + accel::kLanes];
    int32_t count;
    int32_t unresolved;
};

struct ShadowWork {
    ShadowRuns runs;
    ShadowBatch batch;
    accel::ShadowBlock staging;
    uint32_t wild[kMaxWildTriangles];  // in increasing order
    int32_t wild_count;
};

struct ShadowCall {
    const MeshView* mesh;
    const RenderSetup* setup;
    uint8_t* rgba;
    int32_t width;
    kel_render_stats* stats;
    const Kernels* kernels;
    uint32_t triangles;
};

// Queues one shadow ray (origin within kMaxCoordinate) whose pixel takes `lit` or, when the
// ray is occluded, `dark` (and counts as shadowed); answers the batch first if it is full.
void queueShadowRay(ShadowWork& work, const ShadowCall& call, Vec3 origin, int32_t x, int32_t y,
                    Rgb8 lit, Rgb8 dark);

// Answers every queued ray as the walk's occlusion query would, and writes their pixels.
void flushShadowRays(ShadowWork& work, const ShadowCall& call);

}  // namespace triangle_major
}  // namespace mellarin
