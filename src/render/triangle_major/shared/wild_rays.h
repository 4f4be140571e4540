// The triangles the footprint and cull proofs do not cover ("wild": a corner non-finite or
// beyond kMaxCoordinate) against every ray, with the lane walk's eight-ray kernels, which
// perform the walk's own ray-triangle test lane by lane.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/primary_terms.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {

// Triangle k's turn in visibility over every pixel of the frame's picture, whose buffer holds
// the per-pixel state of pixel_state.h: the walk's replacement rule, the holder's t recomputed
// for the same ray. `terms` are primaryTerms of its corners.
void coverWildTriangle(const Frame& frame, const PrimaryTerms& terms, uint32_t k);

// Marks the rays of the batch that some triangle of wild[0 .. wild_count - 1] occludes
// (anyHit's test over those triangles, along the frame's light), keeping batch.unresolved.
void occludeByWildTriangles(const Frame& frame, const uint32_t* wild, int32_t wild_count,
                            ShadowBatch& batch);

}  // namespace triangle_major
}  // namespace mellarin
