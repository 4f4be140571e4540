// The fast renderers against the per-ray walk, byte for byte, over seeded scene families.
#include <gtest/gtest.h>

#include "accel/scene_families.h"

namespace mellarin_test {
namespace {

// Scenes per family in the normal run; the long mode runs many more.
int32_t seedsFor(Family family) {
    switch (family) {
        case Family::kManyTriangles:
            return 4;
        case Family::kLargePicture:
            return 3;
        case Family::kFarOccluders:
        case Family::kGrazing:
        case Family::kSlivers:
            return 40;
        default:
            return 24;
    }
}

class Differential : public ::testing::TestWithParam<Family> {};

TEST_P(Differential, SameBytesAndCountersAsTheWalk) {
    const Family family = GetParam();
    int32_t failures = 0;
    int32_t tiled_with_hits = 0;
    int32_t walk_only = 0;
    const int32_t seeds = seedsFor(family);
    for (int32_t seed = 0; seed < seeds; ++seed) {
        const Scene scene = makeScene(family, static_cast<uint64_t>(seed));
        const Comparison c = compareWithWalk(scene);
        if (!c.difference.empty()) {
            ADD_FAILURE() << familyName(family) << " seed " << seed << ": " << c.difference;
            if (++failures >= 3) break;
        }
        tiled_with_hits += (c.tiled && c.hit_pixels > 0) ? 1 : 0;
        walk_only += c.tiled ? 0 : 1;
    }
    // The family must exercise the path it is meant for, not pass vacuously.
    if (family == Family::kBeyondLimits) {
        EXPECT_EQ(walk_only, seeds);
    } else {
        EXPECT_GE(tiled_with_hits, seeds / 2) << "too few scenes took the tiled path with hits";
    }
}

std::string nameOf(const ::testing::TestParamInfo<Family>& info) {
    return familyName(info.param);
}

std::vector<Family> allFamilies() {
    std::vector<Family> families;
    for (int32_t f = 0; f < static_cast<int32_t>(Family::kCount); ++f) {
        families.push_back(static_cast<Family>(f));
    }
    return families;
}

INSTANTIATE_TEST_SUITE_P(Families, Differential, ::testing::ValuesIn(allFamilies()), nameOf);

}  // namespace
}  // namespace mellarin_test
