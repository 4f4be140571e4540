// The fast renderers against the per-ray walk, byte for byte, over seeded scene families.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "triangle_major/scene_families.h"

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
    int32_t fast_with_hits = 0;
    int32_t walk_only = 0;
    const int32_t seeds = seedsFor(family);
    for (int32_t seed = 0; seed < seeds; ++seed) {
        const Scene scene = makeScene(family, static_cast<uint64_t>(seed));
        const Comparison c = compareWithWalk(scene);
        if (!c.difference.empty()) {
            ADD_FAILURE() << familyName(family) << " seed " << seed << ": " << c.difference;
            if (++failures >= 3) break;
        }
        fast_with_hits += (c.triangle_major && c.hit_pixels > 0) ? 1 : 0;
        walk_only += c.triangle_major ? 0 : 1;
    }
    // The family must exercise the path it is meant for, not pass vacuously.
    if (family == Family::kBeyondLimits) {
        EXPECT_EQ(walk_only, seeds);
    } else {
        EXPECT_GE(fast_with_hits, seeds / 2)
            << "too few scenes took the triangle-major renderer with hits";
    }
}

// The wild-vertex scenes with every wild triangle (a used corner non-finite or far beyond the
// magnitude limits) repeated right after itself on vertices of its own, in other colours:
// exact ties in t between two triangles that the triangle-major renderer tests against every
// pixel and shadow ray, where only the walk's tie rule (the first in index order keeps the
// pixel) decides the colour.
mellarin_test::Scene withWildDuplicates(mellarin_test::Scene s) {
    mellarin::test::OwnedMesh& m = s.mesh;
    const size_t triangles = m.indices.size() / 3;
    std::vector<uint32_t> indices;
    for (size_t k = 0; k < triangles; ++k) {
        const uint32_t* corner = &m.indices[k * 3];
        indices.insert(indices.end(), corner, corner + 3);
        bool wild = false;
        bool readable = true;
        for (size_t j = 0; j < 3; ++j) {
            const size_t first = static_cast<size_t>(corner[j]) * 3;
            readable = readable && first + 3 <= m.positions.size() &&
                       first + 3 <= m.normals.size() && first + 3 <= m.colors.size();
            for (size_t c = 0; readable && c < 3; ++c) {
                wild = wild || !(std::fabs(m.positions[first + c]) < 1e7f);
            }
        }
        if (!wild || !readable) {
            continue;
        }
        for (size_t j = 0; j < 3; ++j) {
            const size_t first = static_cast<size_t>(corner[j]) * 3;
            indices.push_back(static_cast<uint32_t>(m.positions.size() / 3));
            for (size_t c = 0; c < 3; ++c) {
                m.positions.push_back(m.positions[first + c]);
                m.normals.push_back(m.normals[first + c]);
                m.colors.push_back(1.0f - m.colors[first + c]);
            }
        }
    }
    m.indices = indices;
    return s;
}

TEST(DifferentialWildTies, SameBytesAndCountersAsTheWalk) {
    int32_t fast_with_hits = 0;
    const int32_t seeds = 24;
    for (int32_t seed = 0; seed < seeds; ++seed) {
        const Scene scene =
            withWildDuplicates(makeScene(Family::kWildVertices, static_cast<uint64_t>(seed)));
        const Comparison c = compareWithWalk(scene);
        EXPECT_TRUE(c.difference.empty()) << "seed " << seed << ": " << c.difference;
        fast_with_hits += (c.triangle_major && c.hit_pixels > 0) ? 1 : 0;
    }
    EXPECT_GE(fast_with_hits, seeds / 2)
        << "too few scenes took the triangle-major renderer with hits";
}

// Every family's scenes with each vertex array padded with unused zero vertices to 9 MB in
// all, past the size where shading asks for its holders' data ahead (a prefetch of each
// group's index triples and corners, the groups shaded a few groups after they are filled):
// the same bytes as the walk with the groups queued, drained at the end and the last short
// group after them, in screen order and, with the states packed, in decreasing order. An index
// that lay past an array may now read a zero vertex, which the walk reads too.
TEST(DifferentialLargeArrays, SameBytesAndCountersAsTheWalk) {
    constexpr size_t kPaddedFloats = 3 * 250000;  // 3 MB in each of the three arrays
    int32_t fast_with_hits = 0;
    int32_t scenes = 0;
    for (int32_t f = 0; f < static_cast<int32_t>(Family::kCount); ++f) {
        const Family family = static_cast<Family>(f);
        const int32_t seeds =
            family == Family::kManyTriangles || family == Family::kLargePicture ? 1 : 5;
        for (int32_t seed = 0; seed < seeds; ++seed) {
            Scene scene = makeScene(family, static_cast<uint64_t>(seed) + 1000);
            for (std::vector<float>* a :
                 {&scene.mesh.positions, &scene.mesh.normals, &scene.mesh.colors}) {
                if (a->size() < kPaddedFloats) {
                    a->resize(kPaddedFloats, 0.0f);
                }
            }
            const Comparison c = compareWithWalk(scene);
            EXPECT_TRUE(c.difference.empty())
                << familyName(family) << " seed " << seed << ": " << c.difference;
            fast_with_hits += (c.triangle_major && c.hit_pixels > 0) ? 1 : 0;
            ++scenes;
        }
    }
    EXPECT_GE(fast_with_hits, scenes / 2)
        << "too few scenes took the triangle-major renderer with hits";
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
