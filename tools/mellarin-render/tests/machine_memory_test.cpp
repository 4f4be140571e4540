#include "mellarin-render/machine_memory.h"

#include <gtest/gtest.h>

namespace mellarin {
namespace {

TEST(MachineMemory, JobsFitCoresAndMemory) {
    struct Case {
        unsigned cores;
        uint64_t memory_mb, per_file_mb;
        int jobs;
    } cases[] = {
        {16, 24000, 8192, 2},       // memory binds: 16 imports of 8 GiB would need 128 GiB
        {16, 256000, 8192, 16},     // cores bind
        {4, 2000, 8192, 1},         // never fewer than one
        {8, 0, 8192, 8},            // memory unknown: cores alone
        {0, 24000, 1000, 1},        // cores unknown
        {8192, 1u << 30, 1, 4096},  // never more than -j accepts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobsThatFit(c.cores, c.memory_mb, c.per_file_mb), c.jobs)
            << c.cores << " cores, " << c.memory_mb << " MiB, " << c.per_file_mb << " MiB each";
    }
    EXPECT_GT(machineMemoryMb(), 0u);  // /proc/meminfo is there on Linux
}

}  // namespace
}  // namespace mellarin
