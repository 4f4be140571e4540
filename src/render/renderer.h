// The renderer of an accepted render call: the frame has validated the arguments and filled
// the image with the background; this paints the hit pixels and counts them.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "mellarin_core.h"

namespace mellarin {

// The per-ray walk: every primary ray tests every triangle in index order, every shadow ray
// until its first occluder. It is the reference all other render paths must match byte for
// byte. Adds to stats->hit_pixels and stats->shadowed_pixels.
void renderMeshReference(const float* positions, int32_t position_count, const float* normals,
                         int32_t normal_count, const float* colors, int32_t color_count,
                         const uint32_t* indices, int32_t index_count,
                         const kel_render_params& params, uint8_t* rgba, int32_t width,
                         int32_t height, Rgb8 base_rgb, kel_render_stats* stats);

// The renderer the exported call uses.
void renderMesh(const float* positions, int32_t position_count, const float* normals,
                int32_t normal_count, const float* colors, int32_t color_count,
                const uint32_t* indices, int32_t index_count, const kel_render_params& params,
                uint8_t* rgba, int32_t width, int32_t height, Rgb8 base_rgb,
                kel_render_stats* stats);

}  // namespace mellarin
