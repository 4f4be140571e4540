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

// Paints the hit pixels of an accepted call exactly as the walk does, or returns false without
// having written anything when the call falls outside what it covers (a camera outside the
// footprint proof, an eye or light beyond the magnitude limits, more than kMaxWildTriangles
// triangles with non-finite or huge corners); the caller then uses the walk. The output buffer
// must not overlap the mesh arrays or the parameter record: its content during the call is
// working state. Works on the stack only: no heap, no state, no threads.
bool renderTriangleMajor(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba,
                         int32_t width, int32_t height, Rgb8 base_rgb, kel_render_stats* stats,
                         const Kernels& kernels);

}  // namespace triangle_major
}  // namespace mellarin
