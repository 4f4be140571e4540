/*
 * Works out how much memory there is and how many files can share it. machineMemoryMb takes the
 * lower of the kernel's total and the control group's limit, where 0 from either means unknown,
 * and jobsThatFit turns such a figure into a job count.
 */
#include "mellarin-render/machine_memory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace mellarin {
namespace {

uint64_t meminfoTotalMb() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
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

}  // namespace mellarin
