/*
 * Pins down how a camera is placed around a mesh: view names to angles, eye distance from bounding
 * radius and field of view, the up vector near the poles, and the default light. Most meshes here
 * are small enough for the expected numbers to be worked out by hand, and the formulas are
 * repeated in the tests as an independent check.
 */
#include "meshprep/framing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mellarin {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A unit cube's corners: centre 0, radius sqrt(3).
std::vector<float> cubeCorners() {
    std::vector<float> p;
    for (int i = 0; i < 8; ++i) {
        // Each bit of i picks the sign of one axis: i = 5 gives (1, -1, 1).
        p.push_back(i & 1 ? 1.f : -1.f);
        p.push_back(i & 2 ? 1.f : -1.f);
        p.push_back(i & 4 ? 1.f : -1.f);
    }
    return p;
}

TEST(Framing, NamedViewsMatchTheirAngles) {
    struct Case {
        const char* name;
        double az, el;
    } cases[] = {{"front", 0, 0}, {"back", 180, 0},   {"right", 90, 0}, {"left", -90, 0},
                 {"top", 0, 90},  {"bottom", 0, -90}, {"iso", 45, 30}};
    for (const Case& c : cases) {
        ViewAngles v;
        ASSERT_TRUE(viewAnglesFromName(c.name, &v)) << c.name;
        EXPECT_EQ(v.azimuth_deg, c.az) << c.name;
        EXPECT_EQ(v.elevation_deg, c.el) << c.name;
    }
    ViewAngles v;
    // Names are case-sensitive, and an unknown one is reported by the return value.
    EXPECT_FALSE(viewAnglesFromName("Front", &v));
    EXPECT_FALSE(viewAnglesFromName("", &v));
}

TEST(Framing, FrontViewOfACubeSquareImage) {
    const std::vector<float> p = cubeCorners();
    const FramedCamera cam = frameCamera(p.data(), p.size(), nullptr, 0, {0, 0}, 64, 64, 45.0);
    // The sine, not the tangent, makes the cone of view touch the enlarged sphere: 1.905 / 0.383
    // is about 4.98. The factor 1.1 leaves a margin of a tenth around the radius.
    const double distance = std::sqrt(3.0) * 1.1 / std::sin(22.5 * kPi / 180.0);
    EXPECT_DOUBLE_EQ(cam.eye[0], 0.0);
    EXPECT_DOUBLE_EQ(cam.eye[1], 0.0);
    EXPECT_DOUBLE_EQ(cam.eye[2], distance);
    EXPECT_EQ(cam.target[0], 0.0);
    EXPECT_EQ(cam.up[1], 1.0);
    EXPECT_EQ(cam.fov_deg, 45.0);
}

TEST(Framing, NarrowImageUsesTheHorizontalHalfAngle) {
    const std::vector<float> p = cubeCorners();
    // 32 wide, 64 high: the horizontal half angle atan(tan(22.5 deg) / 2) limits.
    const FramedCamera cam = frameCamera(p.data(), p.size(), nullptr, 0, {90, 0}, 32, 64, 45.0);
    // Here the half angle shrinks from 22.5 to about 11.7 degrees, which moves the eye out to
    // about 9.4. Comparisons are approximate because the cosine of 90 degrees does not come out as
    // exactly zero.
    const double h = std::atan(std::tan(22.5 * kPi / 180.0) * 32.0 / 64.0);
    EXPECT_NEAR(cam.eye[0], std::sqrt(3.0) * 1.1 / std::sin(h), 1e-12);
    EXPECT_NEAR(cam.eye[2], 0.0, 1e-12);
    // A wide image keeps the vertical one.
    const FramedCamera wide = frameCamera(p.data(), p.size(), nullptr, 0, {0, 0}, 128, 64, 45.0);
    EXPECT_DOUBLE_EQ(wide.eye[2], std::sqrt(3.0) * 1.1 / std::sin(22.5 * kPi / 180.0));
}

TEST(Framing, UpHintSwitchesOnlyBeyond89Degrees) {
    const std::vector<float> p = cubeCorners();
    // Looking straight along y leaves y useless as an up vector, so z takes over. The pair 89 and
    // 89.5 fixes the limit as exclusive: 89 itself still uses y.
    struct Case {
        double el;
        double up[3];
    } cases[] = {{90, {0, 0, -1}}, {-90, {0, 0, 1}}, {89.5, {0, 0, -1}},
                 {89, {0, 1, 0}},  {-89, {0, 1, 0}}, {30, {0, 1, 0}}};
    for (const Case& c : cases) {
        const FramedCamera cam =
            frameCamera(p.data(), p.size(), nullptr, 0, {0, c.el}, 16, 16, 45.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cam.up[i], c.up[i]) << "elevation " << c.el;
    }
}

TEST(Framing, OnlyReferencedPositionsCountAndMissingOnesAreTheOrigin) {
    // Vertex 3 is far away but unused; index 7 is past the end and stands for the origin.
    const std::vector<float> p = {2, 2, 2, 4, 2, 2, 2, 4, 2, 100, 100, 100};
    const std::vector<uint32_t> used = {0, 1, 2, 0, 1};  // the trailing pair is ignored
    FramedCamera cam = frameCamera(p.data(), p.size(), used.data(), used.size(), {0, 0}, 8, 8);
    // The target is the middle of the bounding box: x and y run from 2 to 4, and z stays at 2.
    EXPECT_DOUBLE_EQ(cam.target[0], 3.0);
    EXPECT_DOUBLE_EQ(cam.target[1], 3.0);
    EXPECT_DOUBLE_EQ(cam.target[2], 2.0);
    const std::vector<uint32_t> past = {0, 1, 7};
    cam = frameCamera(p.data(), p.size(), past.data(), past.size(), {0, 0}, 8, 8);
    // With the origin included, x runs from 0 to 4 and y and z from 0 to 2. An average of the
    // points would give 8/3 for x instead.
    EXPECT_DOUBLE_EQ(cam.target[0], 2.0);
    EXPECT_DOUBLE_EQ(cam.target[1], 1.0);
    EXPECT_DOUBLE_EQ(cam.target[2], 1.0);
}

TEST(Framing, DegenerateRadiusFallsBackToOne) {
    const std::vector<float> point = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    const FramedCamera cam = frameCamera(point.data(), point.size(), nullptr, 0, {0, 0}, 8, 8);
    // All points coincide, so without the fallback the eye would sit on the target. A radius of 1
    // puts it about 2.87 away, which also shows that the omitted field of view defaults to 45
    // degrees.
    EXPECT_DOUBLE_EQ(cam.eye[2] - 5.0, 1.1 / std::sin(22.5 * kPi / 180.0));
}

TEST(Framing, DefaultLightIsUnitAboveAndTowardsTheViewer) {
    FramedCamera cam;
    cam.eye[2] = 5.0;
    double l[3];
    defaultLightDirection(cam, l);
    // Length and signs are checked, not exact components, so the light may be tuned without
    // touching this test.
    EXPECT_NEAR(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 1.0, 1e-12);
    EXPECT_GT(l[1], 0.0);  // from above
    EXPECT_GT(l[2], 0.0);  // from the viewer's side
    EXPECT_GT(l[0], 0.0);  // over the right shoulder
}

}  // namespace
}  // namespace mellarin
