// Shadow rays queued region by region across the light. Queued in screen order, each batch's
// origins spread over a band across the light that overlaps the bands of the other batches, and
// every triangle near a band is streamed again by each batch whose band it lies in. Here the
// origins are first counted on a grid across the light, the grid's cells are dealt out along a
// Hilbert curve into regions of at most a batch of rays, and each region is queued and answered
// on its own: a triangle is then streamed by the few batches whose compact regions it is near.
//
// The output buffer holds what this needs between the passes: the pixel states are packed
// (packed_states.h) and each pixel's region takes one byte of the room that frees. Why the
// answers stay the walk's: [exactness B6].
#pragma once

#include <cstdint>

#include "render/frame.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shared/packed_states.h"

namespace mellarin {
namespace triangle_major {

// Regions a call may have: a region's number is a byte, kNoRegion marks a pixel without a
// queued ray.
constexpr int32_t kMaxLightRegions = 255;
constexpr uint8_t kNoRegion = 255;
// The grid across the light that the rays are counted on.
constexpr int32_t kRegionGridSide = 16;

// Whether region by region is worth its passes for this call: a few shadings of the picture
// against the triangles each batch streams again, which depends on how the batches stream.
bool lightRegionsPay(uint32_t triangles, int64_t pixels, ShadowStreaming streaming);

// Whether the output buffer has the room, with the pixel states packed, for a byte per pixel
// and the regions' boxes, whether the rays of the picture are likely to fit kMaxLightRegions
// regions of `region_rays` rays (0: a batch), and whether any triangle can occlude a ray.
bool lightRegionsFit(const ShadowWork& work, const Frame& frame, int32_t region_rays);

// With the pixel states packed into frame.packed (after lightRegionsFit) and no light order:
// shades every held pixel and answers its shadow rays region by region, each region at most
// `region_rays` rays (0: a batch), leaving the occluded bits set and the picture for
// paintPackedPixels. False, counting nothing, when the rays need more than kMaxLightRegions
// regions; some rays answered on their own may then have their occluded bits set, which
// shadeHeldPixels sets (and counts) again.
bool shadeByLightRegions(ShadowWork& work, const Frame& frame, int32_t region_rays);

}  // namespace triangle_major
}  // namespace mellarin
