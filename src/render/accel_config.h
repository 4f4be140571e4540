// Sizes and limits of the tiled renderer. Every array of the tiled renderer lives on the
// caller's stack, so these sizes together bound the stack a render call needs (kept well under
// 64 KiB, checked by the stack-depth test).
#pragma once

#include <cstdint>

namespace mellarin {
namespace accel {

// Picture hierarchy: regions (squares of kMidTile * 2^k pixels) hold a list of triangle
// indices; each region is worked through mid tiles of 16 x 16 pixels, each mid tile through
// fine tiles of 8 x 8, each fine tile through packets of one row of 8 rays.
constexpr int32_t kMidTile = 16;
constexpr int32_t kFineTile = 8;
constexpr int32_t kPacket = 8;
constexpr int32_t kMidPixels = kMidTile * kMidTile;
constexpr int32_t kFinePerMidSide = kMidTile / kFineTile;
constexpr int32_t kFinePerMid = kFinePerMidSide * kFinePerMidSide;

// Largest region side the tiled renderer starts from.
constexpr int32_t kMaxRegionSide = 128;

// Triangle indices a region keeps after its pass over the mesh (two bytes each, see
// accel_candidate_list.h), and the runs of equal high bits the list can record. A region whose
// list would overflow is split into four; a mid-tile region flushes its list through its pixels
// instead.
constexpr int32_t kRegionListCapacity = 5120;
constexpr int32_t kRegionListRuns = 64;

// Triangles gathered and precomputed at a time for the finer culls.
constexpr int32_t kChunk = 64;

// Shadow rays collected before one pass over the mesh answers all of them (their chunk shares
// its stack with the primary chunk, see renderer_tiled.cpp).
constexpr int32_t kShadowBatch = 1152;
constexpr int32_t kShadowGroup = 64;  // rays sharing one origin box inside a batch
constexpr int32_t kShadowGroups = kShadowBatch / kShadowGroup;
static_assert(kShadowBatch % kShadowGroup == 0 && kShadowGroup % kPacket == 0,
              "shadow groups are whole packets and the batch whole groups");
static_assert(kMidTile % kFineTile == 0 && kFineTile == kPacket, "tiles nest, rows are packets");

// Magnitude limits under which no quantity of the intersection test, evaluated on floats or
// on the interval enclosures, can overflow: with |coordinate| <= 2^24 and |direction| <= 2,
// edges and the origin offset stay below 2^25, the cross products below 2^52, the dot
// products below 2^80, and 1/det is at most 1e7 once |det| >= 1e-7, so u, v and t stay below
// 2^104, far from FLT_MAX (about 2^128). Without an overflow no infinity and no NaN can
// arise, which the interval reasoning needs.
constexpr float kMaxCoordinate = 16777216.0f;  // 2^24, for positions, the eye and shadow origins
constexpr float kMaxUnitComponent = 2.0f;      // forward, right, camera up, light
// Half extents of the image plane: the unnormalised ray direction then stays below about
// 2e18 per component, so its squared length (< 1.2e37) cannot overflow.
constexpr float kMaxHalfExtent = 1e18f;

// Index meaning "no hit yet" in per-pixel state.
constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;

}  // namespace accel
}  // namespace mellarin
