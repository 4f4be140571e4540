/*
 * Checks how render parameters become a camera basis, image-plane size, light and shading
 * settings, and how pixels then map to ray directions. Each test starts from the shared default
 * parameters and changes only the fields it is about. Exact bit comparisons hold the order of the
 * rounding steps fixed, while value comparisons are used where the sign of a zero does not matter.
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/float_bits.h"
#include "support/render_fixture.h"

namespace mellarin {
namespace {

using test::bitsOf;
using test::defaultParams;
using test::sameBits;

TEST(Camera, BasisFromEyeTargetAndUp) {
    kel_render_params p = defaultParams(4, 2);
    const RenderSetup s = setupCamera(p, 4, 2);
    EXPECT_TRUE(sameBits(s.forward, Vec3{0, 0, -1}));
    // (1, -0, 0): the y component is -(0 * 0) + (-1) * 0; compared by value.
    EXPECT_EQ(s.right.x, 1.0f);
    EXPECT_EQ(s.right.y, 0.0f);
    EXPECT_EQ(s.right.z, 0.0f);
    EXPECT_TRUE(sameBits(s.camera_up, Vec3{0, 1, 0}));
    // tan((45 * pi / 180) * 0.5), each step rounded; the aspect is 2.
    const float half_height = std::tan(((45.0f * 3.1415927f) / 180.0f) * 0.5f);
    // About tan(22.5 degrees) = 0.414, and twice that for the width since 4 / 2 = 2. Comparing
    // bits means that regrouping the conversion to radians can fail the test.
    EXPECT_EQ(bitsOf(s.half_height), bitsOf(half_height));
    EXPECT_EQ(bitsOf(s.half_width), bitsOf(half_height * 2.0f));
}

TEST(Camera, NonPositiveOrNaNSettingsSelectTheDefaults) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RenderSetup reference = setupCamera(defaultParams(3, 3), 3, 3);
    // NaN belongs with the non-positive values: a check written as fov > 0 rejects all three,
    // whereas fov <= 0 would let NaN through.
    for (float fov : {0.0f, -30.0f, nan}) {
        kel_render_params p = defaultParams(3, 3);
        p.fov_degrees = fov;
        EXPECT_EQ(bitsOf(setupCamera(p, 3, 3).half_height), bitsOf(reference.half_height)) << fov;
    }
    for (float value : {0.0f, -1.0f, nan}) {
        kel_render_params p = defaultParams(3, 3);
        p.ambient = value;
        p.diffuse = value;
        const RenderSetup s = setupCamera(p, 3, 3);
        EXPECT_EQ(s.ambient, 0.2f);
        EXPECT_EQ(s.diffuse, 0.9f);
    }
    kel_render_params tiny = defaultParams(3, 3);
    // The limit is zero itself, not a small tolerance.
    tiny.ambient = 1e-30f;
    EXPECT_EQ(setupCamera(tiny, 3, 3).ambient, 1e-30f) << "a tiny positive ambient is honoured";

    kel_render_params infinite = defaultParams(3, 3);
    infinite.fov_degrees = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isnan(setupCamera(infinite, 3, 3).half_height)) << "tan(+inf) is NaN";
}

TEST(Camera, ShadowSwitchIsAnyNonZeroValue) {
    // The negative values rule out a test for > 0, and 2 rules out a test for == 1.
    for (int32_t value : {1, 2, -1, std::numeric_limits<int32_t>::min()}) {
        kel_render_params p = defaultParams(1, 1);
        p.shadows = value;
        EXPECT_TRUE(setupCamera(p, 1, 1).shadows_on) << value;
    }
    EXPECT_FALSE(setupCamera(defaultParams(1, 1), 1, 1).shadows_on);
}

TEST(Camera, DegenerateInputsFallBackToPlusZ) {
    kel_render_params same = defaultParams(2, 2);
    same.eye[2] = 0;  // eye equals target
    EXPECT_TRUE(sameBits(setupCamera(same, 2, 2).forward, Vec3{0, 0, 1}));

    kel_render_params parallel = defaultParams(2, 2);
    parallel.up[1] = 0;
    parallel.up[2] = 1;  // up along the viewing axis
    // Forward is (0, 0, -1), so its cross product with up is zero and right takes the fallback.
    // That leaves right parallel to forward, so camera_up is a zero vector; the expected value is
    // built with cross so that the signs of its zeros match too.
    const RenderSetup s = setupCamera(parallel, 2, 2);
    EXPECT_TRUE(sameBits(s.right, Vec3{0, 0, 1}));
    EXPECT_TRUE(sameBits(s.camera_up, cross(Vec3{0, 0, 1}, s.forward)));

    kel_render_params dark = defaultParams(2, 2);
    dark.light_dir[2] = 0;
    EXPECT_TRUE(sameBits(setupCamera(dark, 2, 2).light, Vec3{0, 0, 1}));
}

TEST(Camera, PixelDirectionsSpanTheImage) {
    // Row 0 is the top, so y falls as the row number grows. Opposite corners mirror each other
    // exactly in x.
    const RenderSetup s = setupCamera(defaultParams(4, 4), 4, 4);
    const Vec3 top_left = primaryDirection(s, 0, 0, 4, 4);
    const Vec3 bottom_right = primaryDirection(s, 3, 3, 4, 4);
    EXPECT_LT(top_left.x, 0);
    EXPECT_GT(top_left.y, 0);
    EXPECT_GT(bottom_right.x, 0);
    EXPECT_LT(bottom_right.y, 0);
    EXPECT_EQ(top_left.x, -bottom_right.x);

    // A single pixel must look straight ahead, which holds when rays pass through pixel centres:
    // (0 + 0.5) / 1 * 2 - 1 = 0. Sampling at a pixel corner would tilt the ray.
    const RenderSetup single = setupCamera(defaultParams(1, 1), 1, 1);
    EXPECT_TRUE(sameBits(primaryDirection(single, 0, 0, 1, 1), single.forward));
}

}  // namespace
}  // namespace mellarin
