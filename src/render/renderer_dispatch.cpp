#include "render/renderer.h"

namespace mellarin {

void renderMesh(const float* positions, int32_t position_count, const float* normals,
                int32_t normal_count, const float* colors, int32_t color_count,
                const uint32_t* indices, int32_t index_count, const kel_render_params& params,
                uint8_t* rgba, int32_t width, int32_t height, Rgb8 base_rgb,
                kel_render_stats* stats) {
    renderMeshReference(positions, position_count, normals, normal_count, colors, color_count,
                        indices, index_count, params, rgba, width, height, base_rgb, stats);
}

}  // namespace mellarin
