/*
 * Exercises the ray/triangle test with hits, misses, threshold values and NaN input, mostly
 * against one unit triangle in the plane z = 0. Hits must return exact t, u and v bits and a copy
 * of the triangle; misses must leave the caller's hit as it was. Both case tables repeat each call
 * with a null hit, which must give the same answer.
 */
#include "geometry/intersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::bitsOf;

// Each corner gets its own normal and colour, so a byte comparison of the whole triangle notices a
// swapped or dropped corner.
Triangle makeTriangle(Vec3 a, Vec3 b, Vec3 c) {
    Triangle tri{};
    tri.pos0 = a;
    tri.pos1 = b;
    tri.pos2 = c;
    tri.nrm0 = {0, 0, 1};
    tri.nrm1 = {0, 1, 0};
    tri.nrm2 = {1, 0, 0};
    tri.rgb0 = {1, 2, 3};
    tri.rgb1 = {4, 5, 6};
    tri.rgb2 = {7, 8, 9};
    return tri;
}

// With these corners a ray along z has u equal to its x and v equal to its y, so the expected
// values can be read off the origin.
const Triangle kUnit = makeTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
const float nan = std::numeric_limits<float>::quiet_NaN();

struct HitCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;
    float t;
    float u;
    float v;
};

TEST(IntersectTriangle, HitsFromEitherSideIncludingEdgesAndCorners) {
    // t counts multiples of the direction as given: from height 1, (0, 0, -2) arrives at t = 0.5.
    // The minimum t is inclusive, so 1e-7 still hits.
    const HitCase cases[] = {
        {"front", {0.25f, 0.25f, 1}, {0, 0, -1}, 1, 0.25f, 0.25f},
        {"back", {0.25f, 0.25f, -1}, {0, 0, 1}, 1, 0.25f, 0.25f},
        {"long direction", {0.25f, 0.25f, 1}, {0, 0, -2}, 0.5f, 0.25f, 0.25f},
        {"corner pos0", {0, 0, 1}, {0, 0, -1}, 1, 0, 0},
        {"edge pos1-pos2", {0.5f, 0.5f, 1}, {0, 0, -1}, 1, 0.5f, 0.5f},
        {"corner pos1", {1, 0, 1}, {0, 0, -1}, 1, 1, 0},
        {"t exactly at the minimum", {0.25f, 0.25f, 1e-7f}, {0, 0, -1}, 1e-7f, 0.25f, 0.25f},
        {"t just above the minimum", {0.25f, 0.25f, 2e-7f}, {0, 0, -1}, 2e-7f, 0.25f, 0.25f},
    };
    for (const HitCase& c : cases) {
        Hit hit = emptyHit();
        ASSERT_TRUE(intersectTriangle(c.origin, c.direction, kUnit, &hit)) << c.name;
        EXPECT_EQ(bitsOf(hit.t), bitsOf(c.t)) << c.name;
        EXPECT_EQ(bitsOf(hit.u), bitsOf(c.u)) << c.name;
        EXPECT_EQ(bitsOf(hit.v), bitsOf(c.v)) << c.name;
        EXPECT_EQ(std::memcmp(&hit.tri, &kUnit, sizeof(Triangle)), 0) << c.name;
        EXPECT_TRUE(intersectTriangle(c.origin, c.direction, kUnit, nullptr)) << c.name;
    }
}

struct MissCase {
    const char* name;
    Triangle tri;
    Vec3 origin;
    Vec3 direction;
};

TEST(IntersectTriangle, MissesLeaveTheHitUntouched) {
    const Triangle tiny = makeTriangle({0, 0, 0}, {1e-4f, 0, 0}, {0, 1e-4f, 0});
    // The rays for the coincident and collinear corners do cross the line those corners lie on, so
    // it is the missing area that must reject them, not the position.
    const MissCase cases[] = {
        {"outside u+v", kUnit, {0.6f, 0.6f, 1}, {0, 0, -1}},
        {"outside u<0", kUnit, {-0.1f, 0.25f, 1}, {0, 0, -1}},
        {"outside v<0", kUnit, {0.25f, -0.1f, 1}, {0, 0, -1}},
        {"behind", kUnit, {0.25f, 0.25f, -1}, {0, 0, -1}},
        {"parallel", kUnit, {0, 0, 1}, {1, 0, 0}},
        {"zero direction", kUnit, {0.25f, 0.25f, 1}, {0, 0, 0}},
        {"coincident corners",
         makeTriangle({0, 0, 0}, {0, 0, 0}, {0, 1, 0}),
         {0, 0.5f, 1},
         {0, 0, -1}},
        {"collinear corners", makeTriangle({0, 0, 0}, {1, 1, 0}, {2, 2, 0}), {1, 1, 1}, {0, 0, -1}},
        {"doubled area below threshold", tiny, {2e-5f, 2e-5f, 1}, {0, 0, -1}},
        {"t below minimum", kUnit, {0.25f, 0.25f, 1e-8f}, {0, 0, -1}},
    };
    for (const MissCase& c : cases) {
        Hit hit;
        // The non-zero fill makes even a stray write of zeros visible, so a field stored before a
        // later rejection fails the comparison.
        std::memset(&hit, 0xa5, sizeof hit);
        Hit before = hit;
        EXPECT_FALSE(intersectTriangle(c.origin, c.direction, c.tri, &hit)) << c.name;
        EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0) << c.name;
        EXPECT_FALSE(intersectTriangle(c.origin, c.direction, c.tri, nullptr)) << c.name;
    }
}

TEST(IntersectTriangle, TheDeterminantThresholdIsAbsolute) {
    // The doubled area is 4e-4 * 4e-4 = 1.6e-7 and passes, while the same shape with sides of 1e-4
    // gives 1e-8 and is rejected above. The limit does not scale with the triangle.
    const Triangle small = makeTriangle({0, 0, 0}, {4e-4f, 0, 0}, {0, 4e-4f, 0});
    Hit hit = emptyHit();
    EXPECT_TRUE(intersectTriangle({1e-4f, 1e-4f, 1}, {0, 0, -1}, small, &hit));
    EXPECT_NEAR(hit.t, 1.0f, 1e-6f);
}

TEST(IntersectTriangle, NaNIsNeverARejection) {
    // Comparisons with NaN are false, so this holds only while each check rejects on a true
    // condition. Turning one into "continue if inside" would make NaN a miss.
    const Triangle bad = makeTriangle({nan, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Hit hit = emptyHit();
    EXPECT_TRUE(intersectTriangle({5, 5, 5}, {0, 0, -1}, bad, &hit));
    EXPECT_TRUE(std::isnan(hit.t) && std::isnan(hit.u) && std::isnan(hit.v));

    hit = emptyHit();
    EXPECT_TRUE(intersectTriangle({0.25f, 0.25f, 1}, {nan, 0, -1}, kUnit, &hit));
    EXPECT_TRUE(std::isnan(hit.t));

    // A NaN origin only matters after the determinant test, which does not read the origin.
    EXPECT_TRUE(intersectTriangle({nan, 0.25f, 1}, {0, 0, -1}, kUnit, nullptr));
    EXPECT_FALSE(intersectTriangle({nan, 0.25f, 1}, {1, 0, 0}, kUnit, nullptr));
}

}  // namespace
}  // namespace mellarin
