#include "mellarin-render/mesh_render.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "mellarin-render/supersample.h"
#include "meshprep/library_limits.h"
#include "meshprep/lighting.h"
#include "meshprep/mesh_preparation.h"
#include "meshprep/surface_orientation.h"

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
                 const std::string& lower_extension, std::string* error, UpAxis* chosen_up) {
    PreparationSettings preparation;
    preparation.up_axis = settings.up_axis;
    preparation.normals = settings.normals;
    preparation.crease_deg = settings.crease_deg;
    preparation.threads = settings.render_threads > 0 ? unsigned(settings.render_threads) : 1;
    std::string reason;
    switch (prepareForPictures(mesh, preparation, lower_extension, chosen_up)) {
        case PreparationResult::kPrepared:
            return true;
        case PreparationResult::kNoTriangles:
            reason = "the file holds no triangles";
            break;
        case PreparationResult::kNoFileNormals:
            reason = "the file has no normals (try --normals auto)";
            break;
        case PreparationResult::kTooLarge:
            reason = "the mesh (" + std::to_string(mesh->vertexCount()) + " vertices, " +
                     std::to_string(mesh->triangleCount()) +
                     " triangles) is larger than the renderer takes (" +
                     std::to_string(kMaxVertices) + " of each)";
            break;
    }
    if (error != nullptr) *error = reason;
    return false;
}

namespace {

FramedCamera cameraFor(const ImportedMesh& mesh, const RenderSettings& s, int width, int height) {
    FramedCamera cam =
        frameCamera(mesh.positions.data(), mesh.positions.size(), mesh.indices.data(),
                    mesh.indices.size(), s.view, width, height, s.fov_deg);
    for (size_t i = 0; i < 3; ++i) {
        if (s.eye) cam.eye[i] = (*s.eye)[i];
        if (s.target) cam.target[i] = (*s.target)[i];
        if (s.up) cam.up[i] = (*s.up)[i];
    }
    return cam;
}

SceneLights lightsFor(const FramedCamera& cam, const RenderSettings& s) {
    SceneLights lights = lightsForCamera(cam);
    if (s.light) {
        double len = 0.0;
        for (size_t i = 0; i < 3; ++i) len += (*s.light)[i] * (*s.light)[i];
        len = std::sqrt(len);
        for (size_t i = 0; i < 3; ++i) {
            lights.key[i] = len > 0.0 && std::isfinite(len) ? (*s.light)[i] / len : 0.0;
        }
        if (!(len > 0.0) || !std::isfinite(len)) lights.key[2] = 1.0;
    }
    return lights;
}

LightLevels levelsOf(const RenderSettings& s) {
    LightLevels levels;
    levels.ambient = s.ambient;
    levels.fill = s.fill;
    levels.diffuse = s.diffuse;
    return levels;
}

kel_render_params paramsFor(const FramedCamera& cam, const RenderSettings& s, int width,
                            int height) {
    const SceneLights lights = lightsFor(cam, s);
    const double* light = lights.key;
    kel_render_params p{};
    p.width = width;
    p.height = height;
    toFloat3(cam.eye, p.eye);
    toFloat3(cam.target, p.target);
    toFloat3(cam.up, p.up);
    p.fov_degrees = static_cast<float>(cam.fov_deg);
    toFloat3(light, p.light_dir);
    p.ambient = positiveOrTiny(libraryAmbient(levelsOf(s)));
    p.diffuse = positiveOrTiny(s.diffuse);
    toFloat3(s.color, p.base_color);
    toFloat3(s.background, p.background);
    p.shadows = s.shadows ? 1 : 0;
    return p;
}

}  // namespace

kel_render_params makeRenderParams(const ImportedMesh& mesh, const RenderSettings& s, int width,
                                   int height) {
    return paramsFor(cameraFor(mesh, s, width, height), s, width, height);
}

namespace {

constexpr const char* kNothingToShow =
    "nothing to show: no triangle of the model is visible in the picture (--allow-empty "
    "writes it anyway)";

struct MeshArrays {
    const ImportedMesh& mesh;
    const std::vector<float>& colors;
};

// One call of the library at params' size; with transparent, alpha marks the hits and missed
// pixels take background. Returns the library's counters.
kel_render_stats renderPicture(const MeshArrays& a, kel_render_params params, bool transparent,
                               BackgroundBytes background, Image* out) {
    const int w = params.width, h = params.height;
    const int32_t rgba_size = w * h * 4;
    const int32_t position_count = static_cast<int32_t>(a.mesh.positions.size());
    const int32_t index_count = static_cast<int32_t>(a.mesh.indices.size());
    out->width = w;
    out->height = h;
    out->has_alpha = transparent;
    out->rgba.assign(size_t(rgba_size), 0);
    if (transparent) {
        // Missed pixels are told apart by a colour no surface is likely to have; if one does,
        // the mask below settles it.
        for (int c = 0; c < 3; ++c) params.background[c] = kCoverageKey[c] / 255.0f;
    }
    const kel_render_stats stats =
        kel_render_mesh_rgba(a.mesh.positions.data(), position_count, a.mesh.normals.data(),
                             static_cast<int32_t>(a.mesh.normals.size()), a.colors.data(),
                             static_cast<int32_t>(a.colors.size()), a.mesh.indices.data(),
                             index_count, &params, out->rgba.data(), rgba_size);
    if (transparent &&
        !coverageFromKeyColour(out->rgba.data(), w, h, stats.hit_pixels, background)) {
        // Some surface showed the key colour, so colours cannot tell hits from misses: the same
        // geometry is rendered once more as a mask, white at full shade (ambient 1 saturates)
        // over black, no shadows.
        kel_render_params mask_params = params;
        mask_params.ambient = 1.0f;
        mask_params.diffuse = FLT_MIN;
        for (int c = 0; c < 3; ++c) {
            mask_params.base_color[c] = 1.0f;
            mask_params.background[c] = 0.0f;
        }
        mask_params.shadows = 0;
        std::vector<uint8_t> mask(size_t(rgba_size), 0);
        kel_render_mesh_rgba(a.mesh.positions.data(), position_count, nullptr, 0, nullptr, 0,
                             a.mesh.indices.data(), index_count, &mask_params, mask.data(),
                             rgba_size);
        applyCoverageMask(mask.data(), out->rgba.data(), w, h, background);
    }
    return stats;
}

}  // namespace

bool renderPreparedMesh(ImportedMesh* mesh_in, const RenderSettings& s, RenderOutcome* outcome,
                        std::string* error) {
    if (!checkImageSize(s, error)) return false;
    ImportedMesh& mesh = *mesh_in;
    const int rw = s.width * s.ssaa;
    const int rh = s.height * s.ssaa;
    // Supersamples are always sub-pixel pictures at the final size, alone or in a batch, so a
    // file's picture does not depend on how many files share the run: one picture ssaa times
    // larger would take samples a hair apart from them (a turned camera is not a shifted image
    // plane) and differ at edge pixels. The camera is framed at the final size.
    const bool split = s.ssaa > 1;
    // Counted before the faces seen from behind are turned towards the camera, which doubles
    // some vertices, so that the count does not depend on the view.
    const size_t prepared_vertices = mesh.vertexCount();
    try {
        const FramedCamera cam = cameraFor(mesh, s, s.width, s.height);
        const kel_render_params params = paramsFor(cam, s, s.width, s.height);
        const unsigned threads = s.render_threads > 0 ? unsigned(s.render_threads) : 1;
        faceTowardsCamera(&mesh, cam.eye, threads);
        if (!meshFitsLibrary(mesh.vertexCount(), mesh.triangleCount())) {
            if (error != nullptr) {
                *error = "the mesh (" + std::to_string(mesh.vertexCount()) +
                         " vertices once turned towards the camera) is larger than the "
                         "renderer takes (" +
                         std::to_string(kMaxVertices) + ")";
            }
            return false;
        }
        // Vertices the file gave no colour take --color; the fill light is folded in.
        const std::vector<float> colors =
            litVertexColors(mesh, params.base_color, lightsFor(cam, s), levelsOf(s), threads);
        const MeshArrays arrays{mesh, colors};
        const BackgroundBytes background = backgroundBytes(params.background);

        if (!split) {
            outcome->stats =
                renderPicture(arrays, params, s.transparent, background, &outcome->image);
            if (outcome->stats.hit_pixels == 0 && !s.allow_empty) {
                if (error != nullptr) *error = kNothingToShow;
                return false;
            }
            outcome->render_width = rw;
            outcome->render_height = rh;
            outcome->triangles = mesh.triangleCount();
            outcome->vertices = prepared_vertices;
            return true;
        }
        // ssaa x ssaa pictures at the final size, each with the camera turned by its sub-pixel
        // offset, on as many threads as the file was given, in independent calls.
        const int k = s.ssaa;
        std::vector<Image> subs(size_t(k) * size_t(k));
        std::vector<kel_render_stats> sub_stats(subs.size());
        std::atomic<size_t> next{0};
        std::atomic<bool> out_of_memory{false};
        auto worker = [&] {
            for (size_t i = next++; i < subs.size(); i = next++) {
                const kel_render_params p =
                    subPixelParams(params, k, int(i % size_t(k)), int(i / size_t(k)));
                try {
                    sub_stats[i] = renderPicture(arrays, p, s.transparent, background, &subs[i]);
                } catch (const std::bad_alloc&) {
                    out_of_memory = true;
                }
            }
        };
        const size_t render_threads = std::min<size_t>(threads, subs.size());
        std::vector<std::thread> pool;
        pool.reserve(render_threads);
        try {
            for (size_t t = 1; t < render_threads; ++t) pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those running, and this one, share the pictures.
        }
        worker();
        for (std::thread& t : pool) t.join();
        if (out_of_memory) throw std::bad_alloc();

        outcome->stats = kel_render_stats{};
        for (const kel_render_stats& st : sub_stats) {
            outcome->stats.width = rw;
            outcome->stats.height = rh;
            outcome->stats.hit_pixels += st.hit_pixels;
            outcome->stats.shadowed_pixels += st.shadowed_pixels;
        }
        if (outcome->stats.hit_pixels == 0 && !s.allow_empty) {
            if (error != nullptr) *error = kNothingToShow;
            return false;
        }
        outcome->image = averageSubPictures(subs, k);
    } catch (const std::bad_alloc&) {
        if (error != nullptr)
            *error =
                "out of memory for a " + std::to_string(rw) + "x" + std::to_string(rh) + " picture";
        return false;
    }
    outcome->render_width = rw;
    outcome->render_height = rh;
    outcome->triangles = mesh.triangleCount();
    outcome->vertices = prepared_vertices;
    return true;
}

}  // namespace mellarin
