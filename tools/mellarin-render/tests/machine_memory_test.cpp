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

// A file's expected memory grows with its size in the formats that do not unpack, and is the
// import's whole limit in those that may.
TEST(MachineMemory, FileEstimatesFollowSizeAndFormat) {
    constexpr uint64_t kLimit = 8192, kPicture = 10;
    const uint64_t small_stl = fileMemoryEstimateMb("stl", 100 << 10, kLimit, kPicture);
    const uint64_t big_stl = fileMemoryEstimateMb("stl", uint64_t(200) << 20, kLimit, kPicture);
    const uint64_t huge_obj = fileMemoryEstimateMb("obj", uint64_t(4) << 30, kLimit, kPicture);
    EXPECT_LT(small_stl, 100u);  // many small files run at once on a few GiB
    EXPECT_GT(big_stl, 2000u);
    EXPECT_LT(big_stl, kLimit);
    EXPECT_GT(huge_obj, kLimit);  // capped at the import's limit, plus the picture and processes
    EXPECT_LT(huge_obj, kLimit + 100);
    // Compressed buffers get room to unpack; archives the whole limit.
    EXPECT_GT(fileMemoryEstimateMb("glb", 1 << 20, kLimit, kPicture), 300u);
    for (const char* packed : {"3mf", "zip", "blend", "unknown"}) {
        EXPECT_GE(fileMemoryEstimateMb(packed, 1000, kLimit, kPicture), kLimit + kPicture)
            << packed;
    }
    EXPECT_EQ(
        fileMemoryEstimateMb("stl", 0, kLimit, 500) - fileMemoryEstimateMb("stl", 0, kLimit, 0),
        500u);
}

}  // namespace
}  // namespace mellarin
