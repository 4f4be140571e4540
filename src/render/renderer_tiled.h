// The tiled renderer: the same pixels and counters as the per-ray walk, found by culling
// triangles per tile of rays with interval enclosures and testing the survivors exactly.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/accel_kernels.h"
#include "render/camera.h"

namespace mellarin {
namespace accel {

// Paints the hit pixels of an accepted call exactly as renderMeshReference does, for inputs
// where tiledRenderApplies(mesh, setup) holds (setup being setupCamera(params, width,
// height)); other inputs must go to the walk. Works entirely on the stack: no heap, no state,
// no threads. `isa` kAvx2 requires cpuSupportsAvx2Fma().
void renderMeshTiled(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba, int32_t width,
                     int32_t height, Rgb8 base_rgb, kel_render_stats* stats, Isa isa);

}  // namespace accel
}  // namespace mellarin
