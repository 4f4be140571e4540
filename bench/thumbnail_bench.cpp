// Thumbnail benchmark: big binary STL files (a displaced sphere, as bench/make_big_stl.py
// writes them) the whole way through the program, as `mellarin-render --thumbnail -s 256` and
// as an explicit `mellarin-render -s 512` render take them: the isolated import, the mesh's
// preparation, the render and the PNG. Against the goals for the thumbnail: at most 0.5 s of
// wall time per million triangles, and the peak memory of the program and its import child
// together at most five times the file's size.
//
//   mellarin_thumbnail_bench [TRIANGLES...]     (default: 1000000 10000000)
//
// Each size is written once to a temporary file and each mode runs a few times; the best wall
// time is kept, with the largest peaks. A further run times the phases one by one (import
// with the child's start and the mesh's way through the pipe, preparation: up axis, closed
// parts and normals, render: camera, facing, colours and the library's calls, and the PNG).
// One line per size and mode, tab-separated, after a header line. Sizes run in the order
// given; the child's peak is the largest of any child so far, so give them smallest first.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/big_model.h"
#include "mellarin-render/file_render.h"
#include "mellarin-render/mesh_render.h"
#include "mellarin-render/options.h"
#include "mellarin-render/path_names.h"
#include "mellarin-render/png_output.h"
#include "meshprep/isolated_import.h"

namespace {

using namespace mellarin;
using namespace mellarin_bench;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Mode {
    const char* name;
    std::vector<std::string> arguments;  // before the input and output
    bool thumbnail;
};

// The options the program would run with for these arguments.
bool optionsFor(const Mode& mode, const std::string& input, const std::string& output,
                ProgramOptions* options) {
    std::vector<std::string> words = {"mellarin-render"};
    words.insert(words.end(), mode.arguments.begin(), mode.arguments.end());
    if (mode.thumbnail) {
        words.insert(words.end(), {input, output});
    } else {
        words.insert(words.end(), {input, "-o", output});
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return parseCommandLine(int(argv.size()), argv.data(), options) == ParseOutcome::kRun;
}

struct Phases {
    double import_s = 0, prepare_s = 0, render_s = 0, write_s = 0;
};

bool timePhases(const std::string& input, const std::string& output, const RenderSettings& settings,
                ImportLimits limits, Phases* phases, std::string* error) {
    limits.threads = unsigned(settings.render_threads);
    auto start = std::chrono::steady_clock::now();
    ImportedMesh mesh;
    if (!importMeshIsolated(input, limits, &mesh, error)) return false;
    phases->import_s = secondsSince(start);
    start = std::chrono::steady_clock::now();
    if (!prepareMesh(&mesh, settings, lowerExtension(input), error)) return false;
    phases->prepare_s = secondsSince(start);
    start = std::chrono::steady_clock::now();
    RenderOutcome outcome;
    if (!renderPreparedMesh(&mesh, settings, &outcome, error)) return false;
    phases->render_s = secondsSince(start);
    mesh = ImportedMesh();
    start = std::chrono::steady_clock::now();
    if (!writePngFile(output, outcome.image, error)) return false;
    phases->write_s = secondsSince(start);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The benchmark is its own import child, as the program is.
    startAsImportWorkerIfAsked(argc, argv);
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {1000000, 10000000};
    const Mode modes[] = {{"thumbnail-256", {"--thumbnail", "-s", "256"}, true},
                          {"render-512", {"-s", "512"}, false}};
    constexpr int kRuns = 3;

    std::printf(
        "mode\ttriangles\tfile_mb\twall_s\tgoal_s\tparent_peak_mb\tchild_peak_mb\t"
        "peak_per_file_size\timport_s\tprepare_s\trender_s\twrite_s\tgoal\n");
    const std::string stem = "/tmp/mellarin-thumbnail-bench-" + std::to_string(::getpid());
    const std::string input = stem + ".stl", output = stem + ".png";
    for (const uint64_t triangles : sizes) {
        writeDisplacedSphere(input, triangles);
        std::ifstream probe(input, std::ios::binary | std::ios::ate);
        const double file_mb = double(probe.tellg()) / (1024.0 * 1024.0);
        for (const Mode& mode : modes) {
            ProgramOptions options;
            if (!optionsFor(mode, input, output, &options)) return 1;
            const RenderSettings settings = settingsForFiles(options, 1);
            std::string error;
            double best = 1e30, parent_peak = 0;
            for (int run = 0; run < kRuns; ++run) {
                resetPeakOfSelf();
                FileReport report;
                const auto start = std::chrono::steady_clock::now();
                if (!renderFile(input, output, settings, options.import_limits, FileLimits(),
                                nullptr, &report, &error)) {
                    std::fprintf(stderr, "%s: %s\n", mode.name, error.c_str());
                    return 1;
                }
                best = std::min(best, secondsSince(start));
                parent_peak = std::max(parent_peak, peakOfSelfMb());
            }
            const double child_peak = peakOfChildrenMb();
            Phases phases;
            if (!timePhases(input, output, settings, options.import_limits, &phases, &error)) {
                std::fprintf(stderr, "%s: %s\n", mode.name, error.c_str());
                return 1;
            }
            const double ratio = (parent_peak + child_peak) / file_mb;
            const double goal_s = 0.5 * double(triangles) / 1e6;
            char goal_text[16] = "-";
            if (mode.thumbnail) {
                std::snprintf(goal_text, sizeof goal_text, "%.3f", goal_s);
            }
            const char* verdict =
                !mode.thumbnail ? "-" : (best <= goal_s && ratio <= 5.0 ? "met" : "missed");
            std::printf("%s\t%llu\t%.1f\t%.3f\t%s\t%.0f\t%.0f\t%.2f\t%.3f\t%.3f\t%.3f\t%.3f\t%s\n",
                        mode.name, static_cast<unsigned long long>(triangles), file_mb, best,
                        goal_text, parent_peak, child_peak, ratio, phases.import_s,
                        phases.prepare_s, phases.render_s, phases.write_s, verdict);
            std::fflush(stdout);
            std::remove(output.c_str());
        }
        std::remove(input.c_str());
    }
    return 0;
}
