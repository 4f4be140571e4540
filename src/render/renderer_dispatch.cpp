// Chooses the render path of an accepted call. The tiled renderer gives the walk's bytes for
// every input it takes; whatever falls outside its limits (non-finite or huge values, see
// tiledRenderApplies) is rendered by the walk itself.
#include "render/accel_eligibility.h"
#include "render/accel_kernels.h"
#include "render/camera.h"
#include "render/renderer.h"
#include "render/renderer_tiled.h"

namespace mellarin {

void renderMesh(const float* positions, int32_t position_count, const float* normals,
                int32_t normal_count, const float* colors, int32_t color_count,
                const uint32_t* indices, int32_t index_count, const kel_render_params& params,
                uint8_t* rgba, int32_t width, int32_t height, Rgb8 base_rgb,
                kel_render_stats* stats) {
    const RenderSetup setup = setupCamera(params, width, height);
    if (!accel::tiledRenderApplies(positions, position_count, setup)) {
        renderMeshReference(positions, position_count, normals, normal_count, colors, color_count,
                            indices, index_count, params, rgba, width, height, base_rgb, stats);
        return;
    }
    const accel::Isa isa =
        accel::cpuSupportsAvx2Fma() ? accel::Isa::kAvx2 : accel::Isa::kScalar;
    accel::renderMeshTiled(positions, position_count, normals, normal_count, colors, color_count,
                           indices, index_count, setup, rgba, width, height, base_rgb, stats, isa);
}

}  // namespace mellarin
