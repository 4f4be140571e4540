// Import benchmark: big binary STL files (a displaced sphere, as bench/make_big_stl.py writes
// them) through the program's import, in process and in the isolated child, both on every
// core as for a file rendered alone, with the time
// and the peak memory of both processes against the goals: at most 0.3 s per million
// triangles, and parent and child together at most five times the file's size.
//
//   mellarin_import_bench [TRIANGLES...]     (default: 1000000 10000000)
//   mellarin_import_bench --adversarial [TRIANGLES...]     (default: 100000 1000000)
//
// Each size is written once to a temporary file, imported a few times (the best time is
// kept), and removed. One line per size, tab-separated, after a header line.
//
// --adversarial: the families of tools/meshprep/tests/adversarial_models.h (every corner at
// one point, on one edge, coincident copies, a fan of every triangle, one polygon of every
// corner, a point cloud at one spot), imported in process and prepared on one thread as the
// program prepares a file (up axis, turn, facing of parts and normals, normals, framing,
// facing towards the camera), with the seconds per million triangles of each: a step whose
// cost grows faster than n log n shows as a figure that grows from one size to the next.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/big_model.h"
#include "meshprep/framing.h"
#include "meshprep/isolated_import.h"
#include "meshprep/mesh_import.h"
#include "meshprep/model_transform.h"
#include "meshprep/normals.h"
#include "meshprep/position_weld.h"
#include "meshprep/surface_orientation.h"
#include "meshprep/tests/adversarial_models.h"
#include "meshprep/up_axis_choice.h"

namespace {

template <typename Import>
double bestSeconds(int runs, Import import) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!import()) return -1.0;
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The preparation steps the program takes for a file (mellarin-render/mesh_render.cpp), with
// the default settings, on one thread.
bool prepareAsTheProgram(mellarin::ImportedMesh* mesh, const std::string& extension) {
    using namespace mellarin;
    const PositionGroups groups = groupPositions(*mesh);
    orientAndNormalise(mesh, chooseUpAxis(UpAxis::kAuto, extension, std::nullopt, *mesh));
    if (mesh->has_file_normals) orientNormalsToWinding(mesh);
    turnClosedPartsOutwards(mesh, groups);
    std::string error;
    if (!assignNormals(mesh, NormalMode::kAuto, 40.0, groups, 1, &error)) return false;
    const FramedCamera camera =
        frameCamera(mesh->positions.data(), mesh->positions.size(), mesh->indices.data(),
                    mesh->indices.size(), ViewAngles(), 256, 256, 45.0);
    faceTowardsCamera(mesh, camera.eye, 1);
    return true;
}

int adversarialTable(const std::vector<uint64_t>& sizes) {
    using namespace mellarin;
    std::printf("family\ttriangles\tfile_mb\timport_s\tprepare_s\tprepare_s_per_million\n");
    for (const uint64_t n : sizes) {
        for (const AdversarialModel& model : adversarialModels(uint32_t(n))) {
            ImportedMesh mesh;
            std::string error;
            ImportOptions options;
            const double import_s = bestSeconds(3, [&] {
                mesh = ImportedMesh();
                return importMeshFromMemory(model.bytes.data(), model.bytes.size(), model.extension,
                                            &mesh, &error, options);
            });
            if (import_s < 0) {
                std::fprintf(stderr, "%s: import failed: %s\n", model.family, error.c_str());
                return 1;
            }
            const ImportedMesh imported = mesh;
            const double prepare_s = bestSeconds(3, [&] {
                mesh = imported;
                return prepareAsTheProgram(&mesh, model.extension);
            });
            if (prepare_s < 0) {
                std::fprintf(stderr, "%s: preparation failed\n", model.family);
                return 1;
            }
            std::printf("%s\t%zu\t%.1f\t%.3f\t%.3f\t%.3f\n", model.family, imported.triangleCount(),
                        double(model.bytes.size()) / (1024.0 * 1024.0), import_s, prepare_s,
                        prepare_s / std::max(1e-6, double(imported.triangleCount()) / 1e6));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mellarin;
    using namespace mellarin_bench;
    // The benchmark is its own import child, as the program is.
    startAsImportWorkerIfAsked(argc, argv);
    std::vector<uint64_t> sizes;
    const bool adversarial = argc > 1 && std::strcmp(argv[1], "--adversarial") == 0;
    for (int i = adversarial ? 2 : 1; i < argc; ++i) {
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (adversarial) {
        if (sizes.empty()) sizes = {100000, 1000000};
        return adversarialTable(sizes);
    }
    if (sizes.empty()) sizes = {1000000, 10000000};

    std::printf(
        "triangles\tfile_mb\tvertices\tisolated_s\tin_process_s\tgoal_s\tchild_peak_mb\t"
        "parent_peak_mb\tpeak_per_file_size\tgoal\n");
    for (const uint64_t triangles : sizes) {
        const std::string path =
            "/tmp/mellarin-import-bench-" + std::to_string(::getpid()) + ".stl";
        writeDisplacedSphere(path, triangles);
        std::ifstream probe(path, std::ios::binary | std::ios::ate);
        const double file_mb = double(probe.tellg()) / (1024.0 * 1024.0);
        ImportedMesh mesh;
        std::string error;
        ImportLimits limits;
        limits.max_triangles = triangles * 2;
        // As the program imports a file rendered alone: on every core.
        limits.threads = std::max(1u, std::thread::hardware_concurrency());
        // The isolated import first, before the in-process one has grown this process.
        const double isolated = bestSeconds(3, [&] {
            const bool ok = importMeshIsolated(path, limits, &mesh, &error);
            mesh = ImportedMesh();
            return ok;
        });
        const double parent_peak = peakOfSelfMb();
        const double child_peak = peakOfChildrenMb();
        size_t vertices = 0;
        ImportOptions options;
        options.max_triangles = limits.max_triangles;
        options.threads = limits.threads;
        const double in_process = bestSeconds(3, [&] {
            const bool ok = importMeshFromFile(path, &mesh, &error, options);
            vertices = mesh.vertexCount();
            mesh = ImportedMesh();
            return ok;
        });
        std::remove(path.c_str());
        if (isolated < 0 || in_process < 0) {
            std::fprintf(stderr, "import failed: %s\n", error.c_str());
            return 1;
        }
        const double goal_s = 0.3 * double(triangles) / 1e6;
        const double ratio = (parent_peak + child_peak) / file_mb;
        std::printf("%llu\t%.1f\t%zu\t%.3f\t%.3f\t%.3f\t%.0f\t%.0f\t%.2f\t%s\n",
                    static_cast<unsigned long long>(triangles), file_mb, vertices, isolated,
                    in_process, goal_s, child_peak, parent_peak, ratio,
                    isolated <= goal_s && ratio <= 5.0 ? "met" : "missed");
    }
    return 0;
}
