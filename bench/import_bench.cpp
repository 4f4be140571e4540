// Import benchmark: big binary STL files (a displaced sphere, as bench/make_big_stl.py writes
// them) through the program's import, in process and in the isolated child, with the time
// and the peak memory of both processes against the goals: at most 0.3 s per million
// triangles, and parent and child together at most five times the file's size.
//
//   mellarin_import_bench [TRIANGLES...]     (default: 1000000 10000000)
//
// Each size is written once to a temporary file, imported a few times (the best time is
// kept), and removed. One line per size, tab-separated, after a header line.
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
#include <string>
#include <vector>

#include "meshprep/isolated_import.h"
#include "meshprep/mesh_import.h"

namespace {

// The same surface as make_big_stl.py: a latitude/longitude grid whose radius ripples, with
// the seam and the poles sharing their positions exactly, written as a triangle soup.
void writeDisplacedSphere(const std::string& path, uint64_t triangles) {
    const uint64_t segments = std::max<uint64_t>(8, uint64_t(std::sqrt(double(triangles))));
    const uint64_t rings = std::max<uint64_t>(4, triangles / (2 * segments));
    auto point = [&](uint64_t ring, uint64_t segment, float out[3]) {
        if (segment == segments) segment = 0;
        if (ring == 0 || ring == rings) segment = 0;
        const double t = M_PI * double(ring) / double(rings);
        const double p = 2.0 * M_PI * double(segment) / double(segments);
        const double r = 1.0 + 0.08 * std::sin(7.0 * t) * std::cos(5.0 * p) +
                         0.03 * std::sin(23.0 * p + 3.0 * t);
        out[0] = float(r * std::sin(t) * std::cos(p));
        out[1] = float(r * std::sin(t) * std::sin(p));
        out[2] = float(r * std::cos(t));
    };
    std::ofstream file(path, std::ios::binary);
    char header[80] = "displaced sphere";
    file.write(header, sizeof header);
    const uint32_t count = uint32_t(2 * rings * segments);
    file.write(reinterpret_cast<const char*>(&count), 4);
    std::vector<char> record(50, 0);
    auto facet = [&](const float a[3], const float b[3], const float c[3]) {
        std::memcpy(&record[12], a, 12);
        std::memcpy(&record[24], b, 12);
        std::memcpy(&record[36], c, 12);
        file.write(record.data(), 50);
    };
    for (uint64_t i = 0; i < rings; ++i) {
        for (uint64_t j = 0; j < segments; ++j) {
            float a[3], b[3], c[3], d[3];
            point(i, j, a);
            point(i + 1, j, b);
            point(i + 1, j + 1, c);
            point(i, j + 1, d);
            facet(a, b, c);
            facet(a, c, d);
        }
    }
}

double peakOfSelfMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

double peakOfChildrenMb() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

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

}  // namespace

int main(int argc, char** argv) {
    using namespace mellarin;
    // The benchmark is its own import child, as the program is.
    startAsImportWorkerIfAsked(argc, argv);
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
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
