// One file in, one PNG out: the isolated import, the render and the atomic write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mellarin-render/file_turn.h"
#include "mellarin-render/mesh_render.h"
#include "mellarin-render/output_format.h"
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
    // What the import skipped without failing (refused references, unreadable textures).
    std::vector<std::string> warnings;
    // The import child's sandbox layers this system did not allow, and why; "" when all held.
    std::string sandbox_gaps;
};

// What one file may cost besides its import's own limits.
struct FileLimits {
    uint64_t picture_memory_mb = 0;  // the picture buffers, at the rendered size; 0: no bound
    // Preparation and render in a worker process (render_worker.h), killed at the deadline.
    bool own_process = false;
};

// The memory the picture buffers of settings take, in bytes (the supersampled picture, its
// coverage mask, the final picture and its encoding copy).
uint64_t pictureMemoryBytes(const RenderSettings& settings);

// Renders input to output ("-": standard output). The import's time is cut to what is left
// of turn's deadline, and a file past its deadline is not written. On failure no file exists
// under output (an earlier one is kept untouched) and *error holds a one-line reason.
// format kRaw and kMesh write to standard output only (pipe_output.h).
bool renderFile(const std::string& input, const std::string& output, const RenderSettings& settings,
                const ImportLimits& import_limits, const FileLimits& limits, FileTurn* turn,
                FileReport* report, std::string* error, OutputFormat format = OutputFormat::kPng);

// "bunny.ply -> bunny.ply.png: 3674 triangles, 2610 vertices, 512x512 (rendered 1024x1024),
// ..." with both names as displayName shows them (the warnings are printed on their own,
// with or without this line), then a "NAME: note: import sandbox without ..." line when the
// system lacked some of the import child's sandbox layers.
std::string formatReport(const std::string& input, const std::string& output,
                         const FileReport& report);

}  // namespace mellarin
