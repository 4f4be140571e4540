#include "mellarin-render/machine_memory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace mellarin {
namespace {

uint64_t meminfoTotalMb() {
    std::FILE* f = std::fopen("/proc/meminfo", "re");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb / 1024;
}

// cgroup v2 first, then v1; "max" or a missing file mean no limit.
uint64_t cgroupLimitMb() {
    for (const char* path :
         {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(path);
        std::string text;
        if (!(in >> text) || text == "max") continue;
        try {
            const unsigned long long bytes = std::stoull(text);
            // A v1 group without a limit reports a huge number, which machineMemoryMb drops as
            // higher than a known total.
            if (bytes > 0) return bytes >> 20;
        } catch (...) {
            continue;
        }
    }
    return 0;
}

}  // namespace

uint64_t machineMemoryMb() {
    const uint64_t total = meminfoTotalMb(), limit = cgroupLimitMb();
    if (total == 0) return limit;
    return limit != 0 && limit < total ? limit : total;
}

int jobsThatFit(unsigned cores, uint64_t memory_mb, uint64_t per_file_mb) {
    uint64_t jobs = cores > 0 ? cores : 1;
    // With 8 cores, 16000 MiB and 3000 MiB per file, 5 jobs fit; with 2000 MiB the division gives
    // 0, raised to 1 below.
    if (memory_mb > 0 && per_file_mb > 0 && memory_mb / per_file_mb < jobs) {
        jobs = memory_mb / per_file_mb;
    }
    if (jobs < 1) jobs = 1;
    return jobs > 4096 ? 4096 : static_cast<int>(jobs);
}

uint64_t fileMemoryEstimateMb(const std::string& extension, uint64_t file_bytes,
                              uint64_t import_limit_mb, uint64_t picture_mb) {
    // The import child's program and libraries, and the parent's share of one file.
    constexpr uint64_t kProcessMb = 48;
    struct Growth {
        const char* extension;
        uint64_t times;     // MiB per MiB of file
        uint64_t extra_mb;  // on top, for what a small file may unpack to
    };
    // Binary STL is read by our own reader into flat arrays; text formats are parsed into the
    // importer's structures first, several times their text; formats that hold compressed
    // arrays or buffers (Draco, zlib) get room for them to unpack. The import child is killed
    // at its own limit whatever a file does, so a file past its estimate fails rather than
    // takes the machine.
    static const Growth kGrowth[] = {
        {"stl", 12, 0},  {"obj", 24, 0}, {"ply", 24, 0},     {"off", 24, 0},     {"dae", 24, 0},
        {"x", 24, 0},    {"ac", 24, 0},  {"ase", 24, 0},     {"lwo", 24, 0},     {"lws", 24, 0},
        {"ms3d", 24, 0}, {"md2", 24, 0}, {"md3", 24, 0},     {"md5mesh", 24, 0}, {"smd", 24, 0},
        {"3ds", 24, 0},  {"q3o", 24, 0}, {"q3s", 24, 0},     {"cob", 24, 0},     {"csm", 24, 0},
        {"xgl", 24, 0},  {"dxf", 24, 0}, {"raw", 24, 0},     {"ter", 24, 0},     {"hmp", 24, 0},
        {"mdl", 24, 0},  {"nff", 24, 0}, {"irrmesh", 24, 0}, {"gltf", 64, 256},  {"glb", 64, 256},
        {"fbx", 64, 256}};
    uint64_t import_mb = import_limit_mb;
    for (const Growth& g : kGrowth) {
        if (extension == g.extension) {
            const uint64_t grown = (file_bytes >> 20) * g.times + g.times + g.extra_mb;
            import_mb = grown < import_limit_mb ? grown : import_limit_mb;
            break;
        }
    }
    return kProcessMb + import_mb + picture_mb;
}

}  // namespace mellarin
