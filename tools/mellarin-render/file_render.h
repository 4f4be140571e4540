// One file in, one PNG out: the isolated import, the render and the atomic write.
#pragma once

#include <string>

#include "mellarin-render/mesh_render.h"
#include "mellarin-render/render_settings.h"
#include "meshprep/isolated_import.h"

namespace mellarin {

struct FileReport {
    size_t triangles = 0;
    size_t vertices = 0;
    int width = 0;
    int height = 0;
    int render_width = 0;
    int render_height = 0;
    int32_t hit_pixels = 0;
    int32_t shadowed_pixels = 0;
    double milliseconds = 0.0;
};

// Renders input to output. On failure no file exists under output (an earlier one is kept
// untouched) and *error holds a one-line reason.
bool renderFile(const std::string& input, const std::string& output, const RenderSettings& settings,
                const ImportLimits& import_limits, FileReport* report, std::string* error);

// "bunny.ply: 3742 triangles, 1889 vertices, 512x512 (rendered 1024x1024), ..."
std::string formatReport(const std::string& input, const FileReport& report);

}  // namespace mellarin
