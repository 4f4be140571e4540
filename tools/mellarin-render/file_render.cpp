/*
 * Takes one model from import to written output and fills the report on the way. Size, memory and
 * target are checked first, then the mesh is imported in a child process with its time cut to the
 * deadline. Preparation and rendering follow either in a worker process or right here; a mesh dump
 * is prepared here and not rendered. The deadline is looked at between these steps, and the turn
 * must be claimed before the output is written, so that a file already given up writes nothing.
 */
#include "mellarin-render/file_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "mellarin-render/output_target.h"
#include "mellarin-render/path_names.h"
#include "mellarin-render/pipe_output.h"
#include "mellarin-render/png_output.h"
#include "mellarin-render/render_worker.h"
#include "mellarin-render/view_grid.h"
#include "meshprep/isolated_import.h"

namespace mellarin {
namespace {

bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

bool pastDeadline(const FileTurn& turn) {
    return std::chrono::steady_clock::now() >= turn.deadline();
}

}  // namespace

// Widened to 64 bits before multiplying. At 512x512 with ssaa 2 the rendered picture takes 1024 *
// 1024 * 4 = 4194304 bytes and the final one 262144 * 7 = 1835008, together 6029312; transparent
// counts the rendered part twice.
uint64_t pictureMemoryBytes(const RenderSettings& s) {
    const uint64_t ssaa = s.ssaa > 0 ? uint64_t(s.ssaa) : 1;
    const uint64_t rendered = uint64_t(s.width) * ssaa * uint64_t(s.height) * ssaa * 4;
    const uint64_t final_size = uint64_t(s.width) * uint64_t(s.height);
    return rendered * (s.transparent ? 2 : 1) + final_size * (4 + 3);
}

bool renderFile(const std::string& input, const std::string& output, const RenderSettings& settings,
                const ImportLimits& import_limits, const FileLimits& limits, FileTurn* turn,
                FileReport* report, std::string* error, OutputFormat format) {
    const auto start = std::chrono::steady_clock::now();
    // Takes the place of a null turn, so the code below needs no null check and sees no deadline.
    FileTurn unlimited(SteadyTime::max(), 0.0);
    if (turn == nullptr) turn = &unlimited;
    if (!checkImageSize(settings, error)) return false;
    if (limits.picture_memory_mb > 0) {
        // Rounded up to whole MiB: 6029312 bytes are 5.75 MiB and count as 6.
        const uint64_t need_mb = (pictureMemoryBytes(settings) + (1u << 20) - 1) >> 20;
        if (need_mb > limits.picture_memory_mb) {
            return fail(error, "the picture needs " + std::to_string(need_mb) +
                                   " MiB, more than the " +
                                   std::to_string(limits.picture_memory_mb) +
                                   " MiB one file may use here; lower --size, --ssaa or --jobs");
        }
    }
    // Before any work: a picture must never replace its own model, a folder or a device.
    int existing_mode = -1;
    if (!checkNotInput(output, input, error)) return false;
    if (!isStandardOutput(output) && !checkReplaceable(output, &existing_mode, error)) return false;

    // A copy, because the caller's own limit is compared with the cut one when the import fails.
    ImportLimits cut = import_limits;
    cut.threads = settings.render_threads > 0 ? unsigned(settings.render_threads) : 1;
    // Textured triangles are split for the picture's pixels (a grid's, for --views).
    {
        int columns = 1, rows = 1;
        if (settings.views.size() > 1) {
            gridShape(settings.views.size(), settings.width, settings.height, &columns, &rows);
        }
        // The shorter side of one cell: 1024x768 in 2 columns and 2 rows gives min(512, 384) =
        // 384. At least 1, as dividing by many cells may come to 0.
        cut.detail_pixels =
            unsigned(std::max(1, std::min(settings.width / columns, settings.height / rows)));
    }
    if (turn->deadline() != SteadyTime::max()) {
        const double left = std::chrono::duration<double>(turn->deadline() - start).count();
        // Can shorten the limit but not lengthen it. The floor of 0.001 is used when the deadline
        // has already passed.
        if (left < cut.seconds) cut.seconds = left > 0.001 ? left : 0.001;
    }
    ImportedMesh mesh;
    if (!importMeshIsolated(input, cut, &mesh, error)) {
        // The deadline is blamed when it was what shortened the import's time and it has passed;
        // otherwise the importer's own reason stays.
        if (cut.seconds < import_limits.seconds && pastDeadline(*turn)) {
            *error = turn->deadlineMessage();
        }
        return false;
    }
    if (pastDeadline(*turn)) return fail(error, turn->deadlineMessage());
    // Taken before the mesh is prepared, which may rebuild it.
    report->warnings = mesh.warnings;
    report->sandbox_gaps = mesh.sandbox_gaps;
    UpAxis chosen_up = UpAxis::kAuto;
    // Preparation and render: in a worker process in a batch, so that a file given up at its
    // deadline stops there and then.
    RenderOutcome outcome;
    // A mesh dump does not take this branch even with own_process set: it needs the prepared mesh
    // and chosen_up in this process.
    if (format != OutputFormat::kMesh && limits.own_process) {
        if (!renderInWorker(&mesh, settings, lowerExtension(input), *turn, &outcome, error)) {
            return false;
        }
    } else if (!prepareMesh(&mesh, settings, lowerExtension(input), error, &chosen_up)) {
        return false;
    }
    if (format == OutputFormat::kMesh) {
        // A turn that cannot be claimed ends like a late file, before the dump is started.
        if (pastDeadline(*turn) || !turn->claimOutput()) {
            return fail(error, turn->deadlineMessage());
        }
        float base[3];
        for (size_t c = 0; c < 3; ++c) base[c] = static_cast<float>(settings.color[c]);
        if (!writeMeshDump(stdout, mesh, chosen_up, base, report->warnings, error)) return false;
        report->triangles = mesh.triangleCount();
        report->vertices = mesh.vertexCount();
        report->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return true;
    }
    // With own_process the worker has already filled outcome. Otherwise several views go into one
    // grid picture and a single view takes the plain render.
    if (!limits.own_process &&
        (settings.views.size() > 1 ? !renderViewGrid(mesh, settings, &outcome, error)
                                   : !renderPreparedMesh(&mesh, settings, &outcome, error))) {
        return false;
    }
    mesh = ImportedMesh();  // the picture may be large; the mesh is no longer needed
    if (pastDeadline(*turn) || !turn->claimOutput()) {
        return fail(error, turn->deadlineMessage());
    }
    // The counts come from outcome, as the mesh was emptied above.
    report->triangles = outcome.triangles;
    report->vertices = outcome.vertices;
    report->width = outcome.image.width;
    report->height = outcome.image.height;
    report->render_width = outcome.render_width;
    report->render_height = outcome.render_height;
    report->hit_pixels = outcome.stats.hit_pixels;
    report->shadowed_pixels = outcome.stats.shadowed_pixels;
    if (format == OutputFormat::kRaw) {
        // The header carries the report, so the time is taken before the write.
        report->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return writeRawPicture(stdout, outcome.image, *report, error);
    }
    if (!writePngFile(output, outcome.image, error)) return false;
    // Unlike the raw format's, this time includes writing the file.
    const auto end = std::chrono::steady_clock::now();
    report->milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    return true;
}

std::string formatReport(const std::string& input, const std::string& output, const FileReport& r) {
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
    // The names are joined outside the fixed buffer, so a long path is not cut at its 512 bytes.
    std::string line = displayName(input) + " -> " + displayName(output) + ": " + text;
    if (!r.sandbox_gaps.empty()) {
        line += "\n" + displayName(input) + ": note: import sandbox without some layers: " +
                escapeControlCharacters(r.sandbox_gaps);
    }
    return line;
}

}  // namespace mellarin
