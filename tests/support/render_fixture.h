// Building render parameters and calling the exported render entry in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "mellarin_core.h"
#include "support/mesh_fixture.h"

namespace mellarin::test {

// Camera at (0, 0, 3) looking at the origin, light from +z, grey base, black background.
inline kel_render_params defaultParams(int32_t width, int32_t height) {
    kel_render_params p{};
    p.width = width;
    p.height = height;
    p.eye[2] = 3;
    p.up[1] = 1;
    p.fov_degrees = 45;
    p.light_dir[2] = 1;
    p.ambient = 0.2f;
    p.diffuse = 0.9f;
    p.base_color[0] = p.base_color[1] = p.base_color[2] = 0.8f;
    return p;
}

struct RenderResult {
    kel_render_stats stats;
    std::vector<uint8_t> rgba;

    const uint8_t* pixel(int32_t x, int32_t y) const {
        return rgba.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(stats.width) +
                                  static_cast<size_t>(x));
    }
};

// The exported call on a mesh view: the view's eight values as the call's first eight arguments.
inline kel_render_stats renderExported(const MeshView& mesh, const kel_render_params* params,
                                       uint8_t* rgba, int32_t rgba_size) {
    return kel_render_mesh_rgba(mesh.positions, mesh.position_count, mesh.normals,
                                mesh.normal_count, mesh.colors, mesh.color_count, mesh.indices,
                                mesh.index_count, params, rgba, rgba_size);
}

inline RenderResult render(const OwnedMesh& mesh, const kel_render_params& params) {
    RenderResult result;
    const int32_t w = params.width < 1 ? 1 : params.width;
    const int32_t h = params.height < 1 ? 1 : params.height;
    result.rgba.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    result.stats = renderExported(mesh.view(), &params, result.rgba.data(),
                                  static_cast<int32_t>(result.rgba.size()));
    return result;
}

}  // namespace mellarin::test
