/*
 * Checks the two mesh queries: closestHit, which keeps the smallest t over the index list, and
 * anyHit, which asks whether some triangle is hit before max_t. The wrappers closest and any take
 * a view of an OwnedMesh and may override its index count, so a test can shorten the list or pass
 * a negative count while the stored indices stay as they are. From kOrigin along kDown, t is
 * simply the distance to a plane at negative z.
 */
#include "geometry/scene_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>

#include "support/mesh_fixture.h"

namespace mellarin {
namespace {

using test::OwnedMesh;

const Rgb8 kBase{50, 60, 70};

// The queries on the mesh, the index list cut to `index_count` entries when given.
bool closest(const OwnedMesh& m, Vec3 origin, Vec3 direction, Hit* hit,
             std::optional<int32_t> index_count = std::nullopt) {
    MeshView view = m.view();
    view.index_count = index_count.value_or(view.index_count);
    return closestHit(view, origin, direction, kBase, hit);
}

bool any(const OwnedMesh& m, Vec3 origin, Vec3 direction, float max_t,
         std::optional<int32_t> index_count = std::nullopt) {
    MeshView view = m.view();
    view.index_count = index_count.value_or(view.index_count);
    return anyHit(view, origin, direction, max_t, kBase);
}

// A square-ish triangle facing +z at depth z, with one colour.
void addQuadTriangle(OwnedMesh& m, float z, float red) {
    // The long edge is x + y = 1, so the z axis passes inside, at u = v = 1/3. The red fraction
    // tags the triangle: 1 reads back as 255 in the hit.
    m.addTriangle({-1, -1, z}, {2, -1, z}, {-1, 2, z}, {red, 0, 0});
}

const Vec3 kOrigin{0, 0, 0};
const Vec3 kDown{0, 0, -1};

TEST(ClosestHit, FindsTheNearestWhateverTheIndexOrder) {
    OwnedMesh far_first;
    addQuadTriangle(far_first, -5, 0.0f);
    addQuadTriangle(far_first, -2, 1.0f);
    OwnedMesh near_first;
    addQuadTriangle(near_first, -2, 1.0f);
    addQuadTriangle(near_first, -5, 0.0f);
    // A walk that returned its first hit, or its last, would fail for one of the two orders.
    for (const OwnedMesh* m : {&far_first, &near_first}) {
        Hit hit = emptyHit();
        ASSERT_TRUE(closest(*m, kOrigin, kDown, &hit));
        EXPECT_EQ(hit.t, 2.0f);
        EXPECT_EQ(hit.tri.rgb0.r, 255);
    }
}

TEST(ClosestHit, TheFirstOfCoincidentTrianglesWins) {
    OwnedMesh m;
    addQuadTriangle(m, -3, 1.0f);
    // Both triangles give t = 3. A later hit must be strictly nearer to replace an earlier one,
    // and 3 < 3 is false, so the red one stays.
    addQuadTriangle(m, -3, 0.0f);
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(m, kOrigin, kDown, &hit));
    EXPECT_EQ(hit.tri.rgb0.r, 255);
}

TEST(ClosestHit, NullHitGivesTheSameAnswer) {
    OwnedMesh m;
    addQuadTriangle(m, -3, 1.0f);
    EXPECT_TRUE(closest(m, kOrigin, kDown, nullptr));
    EXPECT_FALSE(closest(m, kOrigin, Vec3{0, 0, 1}, nullptr));
}

TEST(SceneQueries, CountsBelowThreeGiveNoTriangles) {
    OwnedMesh m;
    addQuadTriangle(m, -3, 1.0f);
    // Negative counts must behave like zero. The smallest int32_t is listed because a loop bound
    // such as count - 2 would overflow on it, though not on -1.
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
    OwnedMesh m;
    addQuadTriangle(m, -3, 1.0f);
    // Entries 3 and 4 would form a hit if read; the triple is incomplete, so they never are.
    m.indices.push_back(0);
    m.indices.push_back(1);
    Hit hit = emptyHit();
    EXPECT_TRUE(closest(m, kOrigin, kDown, &hit, 4));
    EXPECT_TRUE(closest(m, kOrigin, kDown, &hit, 5));
    // Only the incomplete triple would cover this ray, had it been completed.
    OwnedMesh only_trailing;
    only_trailing.positions = {-1, -1, -3, 2, -1, -3, -1, 2, -3};
    // The one complete triple names vertex 0 three times; it has no area and cannot hit.
    only_trailing.indices = {0, 0, 0, 0, 1};
    EXPECT_FALSE(closest(only_trailing, kOrigin, kDown, nullptr, 5));
}

TEST(SceneQueries, AnyHitStopsBeforeMaxT) {
    OwnedMesh m;
    m.addTriangle({0, 0, -5}, {1, 0, -5}, {0, 1, -5});
    const Vec3 origin{0.25f, 0.25f, 0};
    // The triangle lies at exactly t = 5 and the bound is exclusive, so 5 finds nothing and 6
    // does. With a NaN bound t < max_t is false for every t.
    EXPECT_FALSE(any(m, origin, kDown, 5.0f));
    EXPECT_TRUE(any(m, origin, kDown, 6.0f));
    EXPECT_FALSE(any(m, origin, kDown, std::numeric_limits<float>::quiet_NaN()));
}

TEST(SceneQueries, TrianglesBehindTheOriginAreNotHit) {
    OwnedMesh m;
    addQuadTriangle(m, 3, 1.0f);
    EXPECT_FALSE(closest(m, kOrigin, kDown, nullptr));
    EXPECT_FALSE(any(m, kOrigin, kDown, 1e6f));
}

TEST(SceneQueries, OutOfRangeTriplesCollapseToTheOriginAndTheWalkGoesOn) {
    OwnedMesh m;
    addQuadTriangle(m, -3, 1.0f);
    // All three corners read as (0, 0, 0), a triangle without area. The ray below starts at z = 1
    // so that this point lies on its path at t = 1; only the real triangle at z = -3 may answer,
    // at t = 1 + 3 = 4.
    m.indices.insert(m.indices.begin(), {100, 0xffffffffu, 1431655766u});
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(m, Vec3{0, 0, 1}, kDown, &hit));
    EXPECT_EQ(hit.t, 4.0f);
}

TEST(ClosestHit, NaNHitsFollowTheStrictComparison) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OwnedMesh nan_first;
    nan_first.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // The NaN hit came first and needed no comparison; now 2 < NaN is false, so this
    // nearer-looking triangle cannot replace it.
    addQuadTriangle(nan_first, -2, 1.0f);
    Hit hit = emptyHit();
    ASSERT_TRUE(closest(nan_first, kOrigin, kDown, &hit));
    EXPECT_TRUE(std::isnan(hit.t)) << "a first hit with NaN t is taken and never replaced";
    // anyHit never counts a NaN t, but finds the ordinary triangle after it.
    EXPECT_TRUE(any(nan_first, kOrigin, kDown, 1e6f));

    OwnedMesh nan_second;
    addQuadTriangle(nan_second, -2, 1.0f);
    // In this order NaN < 2 is false, so the ordinary hit is kept.
    nan_second.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    hit = emptyHit();
    ASSERT_TRUE(closest(nan_second, kOrigin, kDown, &hit));
    EXPECT_EQ(hit.t, 2.0f);

    OwnedMesh nan_only;
    nan_only.addTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_FALSE(any(nan_only, kOrigin, kDown, 1e6f));
}

}  // namespace
}  // namespace mellarin
