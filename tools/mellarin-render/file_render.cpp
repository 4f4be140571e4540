#include "mellarin-render/file_render.h"

#include <chrono>
#include <cstdio>

#include "mellarin-render/path_names.h"
#include "mellarin-render/png_output.h"
#include "meshprep/isolated_import.h"

namespace mellarin {

bool renderFile(const std::string& input, const std::string& output, const RenderSettings& settings,
                const ImportLimits& import_limits, FileReport* report, std::string* error) {
    const auto start = std::chrono::steady_clock::now();
    if (!checkImageSize(settings, error)) return false;
    ImportedMesh mesh;
    if (!importMeshIsolated(input, import_limits, &mesh, error)) return false;
    if (!prepareMesh(&mesh, settings, lowerExtension(input), error)) return false;
    RenderOutcome outcome;
    if (!renderPreparedMesh(mesh, settings, &outcome, error)) return false;
    mesh = ImportedMesh();  // the picture may be large; the mesh is no longer needed
    if (!writePngFile(output, outcome.image, error)) return false;
    const auto end = std::chrono::steady_clock::now();
    report->triangles = outcome.triangles;
    report->vertices = outcome.vertices;
    report->width = outcome.image.width;
    report->height = outcome.image.height;
    report->render_width = outcome.render_width;
    report->render_height = outcome.render_height;
    report->hit_pixels = outcome.stats.hit_pixels;
    report->shadowed_pixels = outcome.stats.shadowed_pixels;
    report->milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    return true;
}

std::string formatReport(const std::string& input, const FileReport& r) {
    char text[512];
    char rendered[64] = "";
    if (r.render_width != r.width || r.render_height != r.height) {
        std::snprintf(rendered, sizeof rendered, " (rendered %dx%d)", r.render_width,
                      r.render_height);
    }
    std::snprintf(text, sizeof text,
                  "%zu triangles, %zu vertices, %dx%d%s, %d hit pixels, %d shadowed pixels, "
                  "%.0f ms",
                  r.triangles, r.vertices, r.width, r.height, rendered, r.hit_pixels,
                  r.shadowed_pixels, r.milliseconds);
    return input + ": " + text;
}

}  // namespace mellarin
