#include "mellarin-render/mesh_render.h"

#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "mellarin-render/supersample.h"
#include "meshprep/library_limits.h"

namespace mellarin {
namespace {

// The library takes 0 (and anything not above it) as "use my default"; a requested 0 is
// honoured as the smallest positive float, which changes no byte of the picture.
float positiveOrTiny(double value) {
    const float f = static_cast<float>(value);
    return f > 0.0f ? f : FLT_MIN;
}

void toFloat3(const Vec3d& v, float out[3]) {
    for (size_t i = 0; i < 3; ++i) out[i] = static_cast<float>(v[i]);
}

void toFloat3(const double* v, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(v[i]);
}

}  // namespace

bool checkImageSize(const RenderSettings& s, std::string* error) {
    const uint64_t w = uint64_t(s.width) * uint64_t(s.ssaa);
    const uint64_t h = uint64_t(s.height) * uint64_t(s.ssaa);
    if (s.width < 1 || s.height < 1 || s.ssaa < 1 || !imageFitsLibrary(w, h)) {
        if (error != nullptr) {
            *error = "the picture " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                     (s.ssaa > 1 ? ", rendered at " + std::to_string(w) + "x" + std::to_string(h) +
                                       " for --ssaa " + std::to_string(s.ssaa) + ","
                                 : "") +
                     " is larger than the renderer's buffer limit of " +
                     std::to_string(kMaxLibraryCount) + " bytes";
        }
        return false;
    }
    return true;
}

bool prepareMesh(ImportedMesh* mesh, const RenderSettings& settings,
                 const std::string& lower_extension, std::string* error) {
    if (mesh->indices.empty()) {
        if (error != nullptr) *error = "the file holds no triangles";
        return false;
    }
    orientAndNormalise(mesh, resolveUpAxis(settings.up_axis, lower_extension));
    if (!assignNormals(mesh, settings.normals, settings.crease_deg, error)) return false;
    if (!meshFitsLibrary(mesh->vertexCount(), mesh->triangleCount())) {
        if (error != nullptr) {
            *error = "the mesh (" + std::to_string(mesh->vertexCount()) + " vertices, " +
                     std::to_string(mesh->triangleCount()) +
                     " triangles) is larger than the renderer takes (" +
                     std::to_string(kMaxVertices) + " of each)";
        }
        return false;
    }
    return true;
}

kel_render_params makeRenderParams(const ImportedMesh& mesh, const RenderSettings& s, int width,
                                   int height) {
    FramedCamera cam =
        frameCamera(mesh.positions.data(), mesh.positions.size(), mesh.indices.data(),
                    mesh.indices.size(), s.view, width, height, s.fov_deg);
    for (size_t i = 0; i < 3; ++i) {
        if (s.eye) cam.eye[i] = (*s.eye)[i];
        if (s.target) cam.target[i] = (*s.target)[i];
        if (s.up) cam.up[i] = (*s.up)[i];
    }
    double light[3];
    if (s.light) {
        for (size_t i = 0; i < 3; ++i) light[i] = (*s.light)[i];
    } else {
        defaultLightDirection(cam, light);
    }
    kel_render_params p{};
    p.width = width;
    p.height = height;
    toFloat3(cam.eye, p.eye);
    toFloat3(cam.target, p.target);
    toFloat3(cam.up, p.up);
    p.fov_degrees = static_cast<float>(cam.fov_deg);
    toFloat3(light, p.light_dir);
    p.ambient = positiveOrTiny(s.ambient);
    p.diffuse = positiveOrTiny(s.diffuse);
    toFloat3(s.color, p.base_color);
    toFloat3(s.background, p.background);
    p.shadows = s.shadows ? 1 : 0;
    return p;
}

bool renderPreparedMesh(const ImportedMesh& mesh, const RenderSettings& s, RenderOutcome* outcome,
                        std::string* error) {
    if (!checkImageSize(s, error)) return false;
    const int rw = s.width * s.ssaa;
    const int rh = s.height * s.ssaa;
    const kel_render_params params = makeRenderParams(mesh, s, rw, rh);
    const int32_t position_count = static_cast<int32_t>(mesh.positions.size());
    const int32_t index_count = static_cast<int32_t>(mesh.indices.size());
    const int32_t rgba_size = rw * rh * 4;

    // Vertices the file gave no colour take --color; if none has one, the record's base colour
    // does it without an array.
    std::vector<float> colors;
    bool any_color = false;
    for (uint8_t known : mesh.has_color) any_color = any_color || known != 0;
    try {
        if (any_color) {
            colors = mesh.colors;
            for (size_t v = 0; v < mesh.has_color.size(); ++v) {
                if (!mesh.has_color[v]) {
                    for (size_t c = 0; c < 3; ++c) colors[3 * v + c] = params.base_color[c];
                }
            }
        }
        Image big;
        big.width = rw;
        big.height = rh;
        big.has_alpha = s.transparent;
        big.rgba.assign(size_t(rgba_size), 0);
        outcome->stats = kel_render_mesh_rgba(
            mesh.positions.data(), position_count, mesh.normals.data(),
            static_cast<int32_t>(mesh.normals.size()), any_color ? colors.data() : nullptr,
            static_cast<int32_t>(colors.size()), mesh.indices.data(), index_count, &params,
            big.rgba.data(), rgba_size);

        if (s.transparent) {
            // Which pixels missed cannot be told from colours (a lit surface may have exactly
            // the background's colour), so the same geometry is rendered once more as a mask:
            // white at full shade (ambient 1 saturates) over black, no shadows.
            kel_render_params mask_params = params;
            mask_params.ambient = 1.0f;
            mask_params.diffuse = FLT_MIN;
            for (int c = 0; c < 3; ++c) {
                mask_params.base_color[c] = 1.0f;
                mask_params.background[c] = 0.0f;
            }
            mask_params.shadows = 0;
            std::vector<uint8_t> mask(size_t(rgba_size), 0);
            kel_render_mesh_rgba(mesh.positions.data(), position_count, nullptr, 0, nullptr, 0,
                                 mesh.indices.data(), index_count, &mask_params, mask.data(),
                                 rgba_size);
            applyCoverageMask(mask.data(), big.rgba.data(), rw, rh);
        }
        outcome->image = downsample(big, s.ssaa);
    } catch (const std::bad_alloc&) {
        if (error != nullptr)
            *error =
                "out of memory for a " + std::to_string(rw) + "x" + std::to_string(rh) + " picture";
        return false;
    }
    outcome->render_width = rw;
    outcome->render_height = rh;
    outcome->triangles = mesh.triangleCount();
    outcome->vertices = mesh.vertexCount();
    return true;
}

}  // namespace mellarin
