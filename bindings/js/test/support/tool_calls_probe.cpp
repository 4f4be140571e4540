// What mellarin-render hands the library for one file rendered alone, from the program's own
// code (tools/mellarin-render, tools/meshprep): the mesh prepared and turned towards the
// camera, the vertex colours with the fill folded in, and the parameter record of each
// sub-pixel picture. Usage: tool_calls_probe FILE WIDTH HEIGHT SSAA AZIMUTH ELEVATION OUTDIR;
// writes positions.f32, normals.f32, colors.f32, indices.u32 and params.txt (one call a line:
// width height eye target up fov light ambient diffuse base_color background shadows).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mellarin-render/mesh_render.h"
#include "mellarin-render/path_names.h"
#include "mellarin-render/supersample.h"
#include "meshprep/framing.h"
#include "meshprep/lighting.h"
#include "meshprep/mesh_import.h"
#include "meshprep/surface_orientation.h"

namespace {

bool writeFile(const std::string& path, const void* data, size_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mellarin;
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT SSAA AZIMUTH ELEVATION OUTDIR\n",
                     argv[0]);
        return 2;
    }
    RenderSettings s;
    s.width = std::atoi(argv[2]);
    s.height = std::atoi(argv[3]);
    s.ssaa = std::atoi(argv[4]);
    s.view.azimuth_deg = std::atof(argv[5]);
    s.view.elevation_deg = std::atof(argv[6]);
    const std::string out = argv[7];
    ImportedMesh mesh;
    std::string error;
    // Textured triangles split for the picture's pixels, as the program splits them.
    ImportOptions options;
    options.detail_pixels = unsigned(std::max(1, std::min(s.width, s.height)));
    if (!importMeshFromFile(argv[1], &mesh, &error, options) ||
        !prepareMesh(&mesh, s, lowerExtension(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // As renderPreparedMesh does it for a file rendered alone (split supersamples).
    const kel_render_params params = makeRenderParams(mesh, s, s.width, s.height);
    const FramedCamera cam =
        frameCamera(mesh.positions.data(), mesh.positions.size(), mesh.indices.data(),
                    mesh.indices.size(), s.view, s.width, s.height, s.fov_deg);
    faceTowardsCamera(&mesh, cam.eye);
    LightLevels levels;
    levels.ambient = s.ambient;
    levels.fill = s.fill;
    levels.diffuse = s.diffuse;
    const std::vector<float> colors =
        litVertexColors(mesh, params.base_color, lightsForCamera(cam), levels);
    if (!writeFile(out + "/positions.f32", mesh.positions.data(), mesh.positions.size() * 4) ||
        !writeFile(out + "/normals.f32", mesh.normals.data(), mesh.normals.size() * 4) ||
        !writeFile(out + "/colors.f32", colors.data(), colors.size() * 4) ||
        !writeFile(out + "/indices.u32", mesh.indices.data(), mesh.indices.size() * 4)) {
        std::perror(out.c_str());
        return 1;
    }
    std::FILE* f = std::fopen((out + "/params.txt").c_str(), "w");
    if (f == nullptr) return 1;
    const int k = s.ssaa;
    for (int i = 0; i < k * k; ++i) {
        const kel_render_params p = k > 1 ? subPixelParams(params, k, i % k, i / k) : params;
        std::fprintf(f, "%d %d", p.width, p.height);
        for (const float* v : {p.eye, p.target, p.up}) {
            for (int c = 0; c < 3; ++c) std::fprintf(f, " %.9g", double(v[c]));
        }
        std::fprintf(f, " %.9g", double(p.fov_degrees));
        for (int c = 0; c < 3; ++c) std::fprintf(f, " %.9g", double(p.light_dir[c]));
        std::fprintf(f, " %.9g %.9g", double(p.ambient), double(p.diffuse));
        for (const float* v : {p.base_color, p.background}) {
            for (int c = 0; c < 3; ++c) std::fprintf(f, " %.9g", double(v[c]));
        }
        std::fprintf(f, " %d\n", p.shadows);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
