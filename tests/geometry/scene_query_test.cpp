#include "geometry/scene_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "support/mesh_fixture.h"

namespace mellarin {
namespace {

using test::MeshArrays;

const Rgb8 kBase{50, 60, 70};

bool closest(const MeshArrays& m, Vec3 origin, Vec3 direction, Hit* hit, int32_t index_count) {
    return closestHit(m.positions.data(), m.positionCount(), m.normalsOrNull(), m.normalCount(),
                      m.colorsOrNull(), m.colorCount(), m.indices.data(), index_count, origin,
                      direction, kBase, hit);
}

bool closest(const MeshArrays& m, Vec3 origin, Vec3 direction, Hit* hit) {
    return closest(m, origin, direction, hit, m.indexCount());
}

bool any(const MeshArrays& m, Vec3 origin, Vec3 direction, float max_t, int32_t index_count) {
    return anyHit(m.positions.data(), m.positionCount(), m.normalsOrNull(), m.normalCount(),
                  m.colorsOrNull(), m.colorCount(), m.indices.data(), index_count, origin,
                  direction, max_t, kBase);
}

bool any(const MeshArrays& m, Vec3 origin, Vec3 direction, float max_t) {
    return any(m, origin, direction, max_t, m.indexCount());
}

// A square-ish triangle facing +z at depth z, with one colour.
void addQuadTriangle(MeshArrays& m, float z, float red) {
    m.addTriangle({-1, -1, z}, {2, -1, z}, {-1, 2, z}, {red, 0, 0});
}

const Vec3 kOrigin{0, 0, 0};
const Vec3 kDown{0, 0, -1};

TEST(ClosestHit, FindsTheNearestWhateverTheIndexOrder) {
    MeshArrays far_first;
    addQuadTriangle(far_first, -5, 0.0f);
    addQuadTriangle(far_first, -2, 1.0f);
    MeshArrays near_first;
    addQuadTriangle(near_first, -2, 1.0f);
    addQuadTriangle(near_first, -5, 0.0f);
    for (const MeshArrays* m : {&far_first, &near_first}) {
        Hit hit = emptyHit();
        ASSERT_TRUE(closest(*m, kOrigin, kDown, &hit));
        EXPECT_EQ(hit.t, 2.0f);
        EXPECT_EQ(hit.tri.rgb0.r, 255);
    }
}

TEST(ClosestHit, TheFirstOfCoincidentTrianglesWins) {
    MeshArrays m;
    addQuadTriangle(m, -3, 1.0f);
    addQuadTriangle(m, -3, 0.0f);
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(m, kOrigin, kDown, &hit));
    EXPECT_EQ(hit.tri.rgb0.r, 255);
}

TEST(ClosestHit, NullHitGivesTheSameAnswer) {
    MeshArrays m;
    addQuadTriangle(m, -3, 1.0f);
    EXPECT_TRUE(closest(m, kOrigin, kDown, nullptr));
    EXPECT_FALSE(closest(m, kOrigin, Vec3{0, 0, 1}, nullptr));
}

TEST(SceneQueries, CountsBelowThreeGiveNoTriangles) {
    MeshArrays m;
    addQuadTriangle(m, -3, 1.0f);
    for (int32_t count : {0, 1, 2, -1, std::numeric_limits<int32_t>::min()}) {
        Hit hit;
        std::memset(&hit, 0x3c, sizeof hit);
        const Hit before = hit;
        EXPECT_FALSE(closest(m, kOrigin, kDown, &hit, count)) << count;
        EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0) << count;
        EXPECT_FALSE(any(m, kOrigin, kDown, 1e6f, count)) << count;
    }
}

TEST(SceneQueries, TrailingEntriesAreNeverRead) {
    MeshArrays m;
    addQuadTriangle(m, -3, 1.0f);
    // Entries 3 and 4 would form a hit if read; the triple is incomplete, so they never are.
    m.indices.push_back(0);
    m.indices.push_back(1);
    Hit hit = emptyHit();
    EXPECT_TRUE(closest(m, kOrigin, kDown, &hit, 4));
    EXPECT_TRUE(closest(m, kOrigin, kDown, &hit, 5));
    // Only the incomplete triple would cover this ray, had it been completed.
    MeshArrays only_trailing;
    only_trailing.positions = {-1, -1, -3, 2, -1, -3, -1, 2, -3};
    only_trailing.indices = {0, 0, 0, 0, 1};
    EXPECT_FALSE(closest(only_trailing, kOrigin, kDown, nullptr, 5));
}

TEST(SceneQueries, AnyHitStopsBeforeMaxT) {
    MeshArrays m;
    m.addTriangle({0, 0, -5}, {1, 0, -5}, {0, 1, -5});
    const Vec3 origin{0.25f, 0.25f, 0};
    EXPECT_FALSE(any(m, origin, kDown, 5.0f));
    EXPECT_TRUE(any(m, origin, kDown, 6.0f));
    EXPECT_FALSE(any(m, origin, kDown, std::numeric_limits<float>::quiet_NaN()));
}

TEST(SceneQueries, TrianglesBehindTheOriginAreNotHit) {
    MeshArrays m;
    addQuadTriangle(m, 3, 1.0f);
    EXPECT_FALSE(closest(m, kOrigin, kDown, nullptr));
    EXPECT_FALSE(any(m, kOrigin, kDown, 1e6f));
}

TEST(SceneQueries, OutOfRangeTriplesCollapseToTheOriginAndTheWalkGoesOn) {
    MeshArrays m;
    addQuadTriangle(m, -3, 1.0f);
    m.indices.insert(m.indices.begin(), {100, 0xffffffffu, 1431655766u});
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(m, Vec3{0, 0, 1}, kDown, &hit));
    EXPECT_EQ(hit.t, 4.0f);
}

TEST(ClosestHit, NaNHitsFollowTheStrictComparison) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshArrays nan_first;
    nan_first.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    addQuadTriangle(nan_first, -2, 1.0f);
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(nan_first, kOrigin, kDown, &hit));
    EXPECT_TRUE(std::isnan(hit.t)) << "a first hit with NaN t is taken and never replaced";
    // anyHit never counts a NaN t, but finds the ordinary triangle after it.
    EXPECT_TRUE(any(nan_first, kOrigin, kDown, 1e6f));

    MeshArrays nan_second;
    addQuadTriangle(nan_second, -2, 1.0f);
    nan_second.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    hit = emptyHit();
    ASSERT_TRUE(closest(nan_second, kOrigin, kDown, &hit));
    EXPECT_EQ(hit.t, 2.0f);

    MeshArrays nan_only;
    nan_only.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_FALSE(any(nan_only, kOrigin, kDown, 1e6f));
}

}  // namespace
}  // namespace mellarin
