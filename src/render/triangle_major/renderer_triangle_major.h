// The triangle-major renderer: the walk's pixels and counters, found by taking each triangle
// to the few pixels its proven footprint covers, instead of each pixel's ray to every triangle.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"
#include "render/triangle_major/kernels.h"

namespace mellarin {
namespace triangle_major {

// True when the renderer takes the call: a camera inside what the footprint proof covers
// (makeScreenFrame), an eye within the magnitude limits, a light within them or with a NaN
// component (no shadow rays), and at most kMaxWildTriangles triangles with a corner that is
// non-finite or beyond kMaxCoordinate; or a camera whose every ray direction has a NaN
// component (every pixel is then the first triangle's).
bool triangleMajorApplies(const MeshView& mesh, const RenderSetup& setup, int32_t width,
                          int32_t height);

// How a call's shadow batches take the triangles. Every way gives the same bytes; the forced
// ones are for the tests, whose meshes are mostly small enough to stream whole groups.
enum class ShadowPlan : int32_t {
    kChosen,            // chosen per call from the mesh's order and the output buffer's room
    kLeavesAlways,      // in index order, leaf by leaf
    kLightOrderAlways,  // sorted across the light wherever the room allows, then as chosen
};

// Paints the hit pixels of an accepted call exactly as the walk does, or, when
// triangleMajorApplies is false, returns false without having written anything (the caller
// then uses the lane walk). The output buffer must not overlap the mesh arrays or the
// parameter record: its content during the call is working state. Every pixel starts as the
// frame's fill of `background`; the held ones are painted over it. Works on the stack only: no
// heap, no state, no threads.
bool renderTriangleMajor(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba,
                         int32_t width, int32_t height, Rgb8 base_rgb, Rgb8 background,
                         kel_render_stats* stats, const Kernels& kernels,
                         ShadowPlan plan = ShadowPlan::kChosen);

}  // namespace triangle_major
}  // namespace mellarin
