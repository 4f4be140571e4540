// End-to-end renders of small hand-made scenes whose expected pixels follow from the shading
// rules by hand.
#include <gtest/gtest.h>

#include "support/render_fixture.h"

namespace mellarin {
namespace {

using test::defaultParams;
using test::OwnedMesh;
using test::render;

// A large triangle in the plane z = 0, covering the centre of the view from (0, 0, 3).
void addFloor(OwnedMesh& m, std::initializer_list<float> rgb, std::initializer_list<float> n) {
    m.addTriangle({-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, rgb, n);
}

void expectPixel(const uint8_t* px, int r, int g, int b) {
    EXPECT_EQ(px[0], r);
    EXPECT_EQ(px[1], g);
    EXPECT_EQ(px[2], b);
    EXPECT_EQ(px[3], 255);
}

const float c200 = 200.0f / 255.0f;
const float c100 = 100.0f / 255.0f;
const float c50 = 50.0f / 255.0f;

TEST(RenderScene, BackFacingSurfaceGetsAmbientOnly) {
    OwnedMesh m;
    addFloor(m, {c200, c100, c50}, {0, 0, 1});
    kel_render_params p = defaultParams(3, 3);
    p.light_dir[2] = -1;  // the light is below the floor, which faces up
    p.ambient = 0;        // selects the default 0.2
    p.shadows = 1;
    const auto result = render(m, p);
    EXPECT_EQ(result.stats.hit_pixels, 9);
    EXPECT_EQ(result.stats.shadowed_pixels, 0) << "no shadow ray for a surface facing away";
    expectPixel(result.pixel(1, 1), 40, 20, 10);
}

TEST(RenderScene, ShadeClampsToOne) {
    OwnedMesh m;
    addFloor(m, {c200, c100, c50}, {0, 0, 1});
    kel_render_params p = defaultParams(1, 1);
    p.ambient = 0.5f;  // 0.9 * 1 + 0.5 > 1
    const auto result = render(m, p);
    expectPixel(result.pixel(0, 0), 200, 100, 50);
}

TEST(RenderScene, MeshWithoutColoursUsesTheBaseColourTimesTheShade) {
    OwnedMesh m;
    addFloor(m, {}, {});  // no colours, no normals: every normal is (0, 0, 1)
    kel_render_params p = defaultParams(2, 2);
    p.base_color[0] = 1.0f;
    p.base_color[1] = 0.5f;  // 128
    p.base_color[2] = 0.0f;
    p.light_dir[1] = 1;  // light (0, 1, 1) / sqrt(2): lambert = z = 0.70710677
    const auto result = render(m, p);
    ASSERT_EQ(result.stats.hit_pixels, 4);
    // shade = fma(0.9, 0.70710677, 0.2) = 0.83639610; 255 * shade = 213.28, 128 * shade = 107.06
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            expectPixel(result.pixel(x, y), 213, 107, 0);
        }
    }
}

TEST(RenderScene, MissedPixelsKeepTheBackground) {
    OwnedMesh m;
    m.addTriangle({-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {0, 0.1f, 0}, {1, 1, 1}, {0, 0, 1});
    kel_render_params p = defaultParams(5, 5);
    p.background[0] = 0.5f;
    p.background[1] = -1;
    p.background[2] = 2;
    const auto result = render(m, p);
    EXPECT_EQ(result.stats.hit_pixels, 1) << "only the centre ray hits the small triangle";
    expectPixel(result.pixel(0, 0), 128, 0, 255);
    expectPixel(result.pixel(4, 4), 128, 0, 255);
    // Lit head-on: shade = clamp01(0.9 + 0.2) = 1.
    expectPixel(result.pixel(2, 2), 255, 255, 255);
}

// A floor at z = 0 and a small occluder between it and the light, above the floor's centre.
OwnedMesh shadowScene(float occluder_height) {
    OwnedMesh m;
    addFloor(m, {1, 1, 1}, {0, 0, 1});
    const float z = occluder_height;
    m.addTriangle({-0.5f, -0.5f, z}, {0.5f, -0.5f, z}, {0, 0.5f, z}, {1, 1, 1}, {0, 0, 1});
    return m;
}

TEST(RenderScene, ShadowsDependOnTheSwitchAndTheDistance) {
    struct Case {
        const char* name;
        int32_t shadows;
        float eye_z;  // the eye looks from below the floor, so the occluder is not seen
        float occluder_z;
        int expected_shadowed;
        int expected_value;
    };
    // Seen from below (eye at z = -3 looking up), the floor faces away from the eye, but it is
    // shaded with its own normal (0, 0, 1) towards the light at +z; the occluder sits above.
    const Case cases[] = {
        {"on", 1, -3, 1, 1, 51},  // ambient only: 255 * 0.2 = 51
        {"two", 2, -3, 1, 1, 51},
        {"minus one", -1, -3, 1, 1, 51},
        {"off", 0, -3, 1, 0, 255},  // fully lit: 0.9 + 0.2 clamps to 1
        {"beyond the distance limit", 1, -3, 1000001.0f, 0, 255},
        {"just inside the limit", 1, -3, 999000.0f, 1, 51},
    };
    for (const Case& c : cases) {
        OwnedMesh m = shadowScene(c.occluder_z);
        kel_render_params p = defaultParams(1, 1);
        p.eye[2] = c.eye_z;
        p.shadows = c.shadows;
        const auto result = render(m, p);
        EXPECT_EQ(result.stats.hit_pixels, 1) << c.name;
        EXPECT_EQ(result.stats.shadowed_pixels, c.expected_shadowed) << c.name;
        expectPixel(result.pixel(0, 0), c.expected_value, c.expected_value, c.expected_value);
    }
}

TEST(RenderScene, RowZeroIsTheTopOfTheImage) {
    // Red triangle above the centre, blue below; the camera's up is +y.
    OwnedMesh m;
    m.addTriangle({-5, 0.2f, 0}, {5, 0.2f, 0}, {0, 5, 0}, {1, 0, 0}, {0, 0, 1});
    m.addTriangle({-5, -0.2f, 0}, {0, -5, 0}, {5, -0.2f, 0}, {0, 0, 1}, {0, 0, 1});
    const auto result = render(m, defaultParams(1, 3));
    expectPixel(result.pixel(0, 0), 255, 0, 0);
    expectPixel(result.pixel(0, 2), 0, 0, 255);
    EXPECT_EQ(result.stats.hit_pixels, 2);
}

}  // namespace
}  // namespace mellarin
