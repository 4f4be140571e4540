// Chooses the render path of an accepted call. The triangle-major renderer gives the walk's
// bytes for every input it takes; a call whose output buffer overlaps its inputs, or that lies
// outside the renderer's limits (see renderTriangleMajor), is rendered by the walk itself.
#include "geometry/mesh_view.h"
#include "render/camera.h"
#include "render/renderer.h"
#include "render/triangle_major/output_overlap.h"
#include "render/triangle_major/renderer_triangle_major.h"

namespace mellarin {

void renderMesh(const float* positions, int32_t position_count, const float* normals,
                int32_t normal_count, const float* colors, int32_t color_count,
                const uint32_t* indices, int32_t index_count, const kel_render_params& params,
                uint8_t* rgba, int32_t width, int32_t height, Rgb8 base_rgb,
                kel_render_stats* stats) {
    const MeshView mesh{positions, position_count, normals, normal_count,
                        colors,    color_count,    indices, index_count};
    if (!triangle_major::outputOverlapsInputs(mesh, params, rgba, width, height)) {
        const RenderSetup setup = setupCamera(params, width, height);
        if (triangle_major::renderTriangleMajor(mesh, setup, rgba, width, height, base_rgb, stats,
                                                triangle_major::kernelTable())) {
            return;
        }
    }
    renderMeshReference(positions, position_count, normals, normal_count, colors, color_count,
                        indices, index_count, params, rgba, width, height, base_rgb, stats);
}

}  // namespace mellarin
