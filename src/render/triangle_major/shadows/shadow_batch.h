// Shadow rays answered in batches: origins queued in screen order, sorted into a small grid
// across the light, and each triangle that may reach the batch tested only against the
// origins of the grid cells its proven light-space footprint covers.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/triangle_major/shadows/light_order.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shadows/shadow_runs.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/shared/packed_states.h"

namespace mellarin {
namespace triangle_major {

// Rays answered at once: every batch streams the triangles its bounds let through, so with an
// order without locality (every leaf spanning its group) the time is the number of batches
// times the triangles. The batch shares one store with the leaves: a batch that streams leaf
// by leaf holds kShadowBatch rays beside them, and one that streams whole groups, where leaves'
// boxes would leave out little, keeps only a byte of each leaf, may merge groups that overlap
// anyway, and holds as many rays as the rest of the room takes (the stack's limit sets it all,
// the stack-depth test).
constexpr int32_t kShadowBatch = 688;
constexpr int32_t kShadowGridSide = 16;
constexpr int32_t kShadowCells = kShadowGridSide * kShadowGridSide;
// Triangles with a corner beyond the magnitude limits that a call keeps in a list; a call
// with more goes to the lane walk.
constexpr int32_t kMaxWildTriangles = 256;

// The queued rays, as arrays in the work area's store (capacity entries each).
struct ShadowBatch {
    // The origin, then along the two axes across the light and along the light; kLanes
    // entries past the batch are readable, for the eight-wide selection and test of rays.
    float* ox;
    float* oy;
    float* oz;
    float* across_a;
    float* across_b;
    float* along;
    uint32_t* pixel;    // y * width + x (below 2^29: the buffer size is an int32)
    Rgb8* dark;         // the pixel's colour if the ray is occluded (it holds the lit one)
    uint8_t* occluded;  // kLanes entries past the batch as well
    uint16_t cell_start[kShadowCells + 1];  // the rays are sorted by grid cell when answered
    int32_t capacity;
    int32_t count;
    int32_t unresolved;
};

// Bytes of the store the batch's arrays take for `capacity` rays, each array starting on a
// 32-byte boundary.
constexpr int64_t shadowBatchBytes(int32_t capacity) {
    const int64_t lanes = triangle_major::kLanes;
    const auto rounded = [](int64_t bytes) { return (bytes + 31) / 32 * 32; };
    return 6 * rounded(4 * (capacity + lanes)) + rounded(4 * capacity) +
           rounded(static_cast<int64_t>(sizeof(Rgb8)) * capacity) + rounded(capacity + lanes);
}
// The most rays, a multiple of eight, whose arrays fit in `bytes`.
constexpr int32_t shadowBatchCapacity(int64_t bytes) {
    int32_t capacity = 0;
    while (shadowBatchBytes(capacity + 8) <= bytes) {
        capacity += 8;
    }
    return capacity;
}
constexpr int64_t shadowGroupBytes(int32_t groups) {
    return (static_cast<int64_t>(sizeof(ShadowGroup)) * groups + 31) / 32 * 32;
}
constexpr int64_t kShadowLeafBytes =
    (static_cast<int64_t>(sizeof(ShadowLeaf)) * kMaxShadowLeaves + 31) / 32 * 32;
constexpr int64_t kShadowLeafReachBytes = (kMaxShadowLeaves + 31) / 32 * 32;
constexpr int64_t kShadowStoreBytes =
    shadowGroupBytes(kMaxShadowGroups) + kShadowLeafBytes + shadowBatchBytes(kShadowBatch);
// The rays a batch streaming whole groups holds with every group kept, and at most (one group).
constexpr int32_t kWideShadowBatch = shadowBatchCapacity(
    kShadowStoreBytes - shadowGroupBytes(kMaxShadowGroups) - kShadowLeafReachBytes);
constexpr int32_t kMaxWideShadowBatch =
    shadowBatchCapacity(kShadowStoreBytes - shadowGroupBytes(1) - kShadowLeafReachBytes);
static_assert(kMaxWideShadowBatch + 8 <= 65535, "cell starts, counts and places are 16-bit");

// A leaf's byte when batches stream whole groups: its per-distance code (ShadowLeaf), or this
// for a leaf no shadow ray can hit.
constexpr uint8_t kLeafUnreachable = 255;

// How a call's batches find their triangles.
enum class ShadowStreaming : int32_t {
    kLeaves,       // group by group, then leaf by leaf within the groups that may reach them
    kWholeGroups,  // group by group, every triangle of a group that may reach them
};

struct ShadowWork {
    ShadowRuns runs;
    ShadowBatch batch;
    ShadowStreaming streaming;
    // kWholeGroups: each leaf's byte (kLeafUnreachable or its per-distance code), in the store.
    const uint8_t* leaf_reach;
    triangle_major::ShadowBlock staging;
    uint32_t wild[kMaxWildTriangles];  // in increasing order
    int32_t wild_count;
    alignas(32) unsigned char store[kShadowStoreBytes];
};

// Points the runs' groups, the batch (empty) and, for kLeaves, the runs' leaves into the work
// area's store. A call lays it out for kLeaves before building the runs, and may switch to
// kWholeGroups after, which keeps a byte of each leaf, merges runs of consecutive groups whose
// boxes overlap about as much as an order without locality makes them, and lets the batch take
// the rest of the room.
void layOutShadowWork(ShadowWork& work, ShadowStreaming streaming);

// kWholeGroups when the built runs' leaves would leave out too little for their tests' cost (an
// order without locality: each leaf's box covers much of its group's) and every group has usable
// bounds; otherwise kLeaves.
ShadowStreaming chooseShadowStreaming(const ShadowRuns& runs);

// The mean over the built runs' leaves with triangles in their bounds of the share of its
// group's box across the light that a leaf's box covers (0 for none): near 1 for an order
// without locality.
double meanLeafCover(const ShadowRuns& runs);

// Queues one shadow ray (origin within kMaxCoordinate) whose pixel takes `lit` or, when the
// ray is occluded, `dark` (and counts as shadowed); answers the batch first if it is full.
// With frame.packed, the pixel's colour is left to the caller and an occluded ray sets its
// occluded bit instead.
void queueShadowRay(ShadowWork& work, const Frame& frame, Vec3 origin, int32_t x, int32_t y,
                    Rgb8 lit, Rgb8 dark);

// Answers every queued ray as the walk's occlusion query would, and writes their pixels.
void flushShadowRays(ShadowWork& work, const Frame& frame);

}  // namespace triangle_major
}  // namespace mellarin
