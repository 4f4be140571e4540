// The per-ray walk: the renderer of an accepted call that every other render path must match
// byte for byte. The frame (api/render_frame.h) has validated the arguments and filled the
// image with the background; this paints the hit pixels and counts them.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"

namespace mellarin {

// Every primary ray tests every triangle in index order, every shadow ray until its first
// occluder. `setup` is setupCamera(params, width, height) of the call. Adds to
// stats->hit_pixels and stats->shadowed_pixels.
void renderWalk(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba, int32_t width,
                int32_t height, Rgb8 base_rgb, kel_render_stats* stats);

}  // namespace mellarin
