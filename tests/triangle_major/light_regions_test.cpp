// Shadow rays queued region by region across the light: a floor of small triangles under
// floating tiles that shadow it, nearly every pixel a hit whose normal faces the light (so every
// hit casts a shadow ray), rendered with regions of a few rays, with more rays than the regions
// a byte numbers can hold (the call goes back to screen tiles from the packed states), and as
// the call chooses them; each against the walk, bytes and counters.
#include "render/triangle_major/shadows/light_regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/render_frame.h"
#include "render/cpu_features.h"
#include "support/mesh_fixture.h"
#include "support/render_fixture.h"
#include "triangle_major/planned_render.h"

namespace {

// A flat floor of side x side squares (two triangles each) over [-2, 2]^2 at z = 0 and a row of
// tiles above it, every normal +z.
mellarin::test::OwnedMesh floorUnderTiles(int32_t side) {
    mellarin::test::OwnedMesh mesh;
    const std::initializer_list<float> up = {0.0f, 0.0f, 1.0f};
    const float step = 4.0f / static_cast<float>(side);
    for (int32_t j = 0; j < side; ++j) {
        for (int32_t i = 0; i < side; ++i) {
            const float x0 = -2.0f + step * static_cast<float>(i);
            const float y0 = -2.0f + step * static_cast<float>(j);
            const float x1 = x0 + step;
            const float y1 = y0 + step;
            mesh.addTriangle({x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {}, up);
            mesh.addTriangle({x0, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}, {}, up);
        }
    }
    for (int32_t k = 0; k < 6; ++k) {
        const float x = -1.0f + 0.35f * static_cast<float>(k);
        const float y = -0.8f + 0.3f * static_cast<float>(k % 3);
        mesh.addTriangle({x, y, 0.6f}, {x + 0.25f, y, 0.6f}, {x, y + 0.3f, 0.6f}, {}, up);
    }
    return mesh;
}

TEST(LightRegions, SameBytesAndCountersAsTheWalk) {
    using mellarin::InstructionSet;
    using mellarin::ShadowStrategy;
    const struct {
        int32_t side;  // of the floor's grid
        int32_t width;
        int32_t height;
        ShadowStrategy shadows;
        const char* name;
    } kCases[] = {
        {20, 96, 80, ShadowStrategy::kLightRegions, "regions of a few rays"},
        // Over 16 320 rays, past the 255 regions of a few rays each.
        {20, 130, 130, ShadowStrategy::kLightRegions, "more rays than the regions hold"},
        // 806 triangles over 400 pixels: the call takes regions of a batch.
        {20, 20, 20, ShadowStrategy::kChosen, "as chosen"},
    };
    for (const auto& c : kCases) {
        const mellarin::test::OwnedMesh mesh = floorUnderTiles(c.side);
        kel_render_params params = mellarin::test::defaultParams(c.width, c.height);
        params.shadows = 1;
        params.light_dir[0] = 0.4f;
        params.light_dir[1] = 0.3f;
        params.light_dir[2] = 1.0f;
        const auto render = [&](mellarin::RenderPlan request, kel_render_stats* stats) {
            return mellarin_test::renderPlanned(mesh.view(), params, request, stats);
        };
        kel_render_stats walk{};
        const std::vector<uint8_t> expected =
            render(mellarin::RenderPlan{mellarin::Renderer::kWalk}, &walk);
        // The floor fills the picture (but for a ray through a seam now and then) and faces the
        // light: every hit casts a shadow ray.
        ASSERT_GT(walk.hit_pixels, c.width * c.height * 99 / 100) << c.name;
        ASSERT_GT(walk.shadowed_pixels, walk.hit_pixels / 50) << c.name;
        if (c.shadows == ShadowStrategy::kChosen) {
            // Enough triangles to a pixel that the call takes regions, however it streams.
            const int64_t pixels = static_cast<int64_t>(c.width) * c.height;
            const auto triangles = static_cast<uint32_t>(mesh.triangles());
            for (const auto streaming : {mellarin::triangle_major::ShadowStreaming::kLeaves,
                                         mellarin::triangle_major::ShadowStreaming::kWholeGroups}) {
                ASSERT_TRUE(mellarin::triangle_major::lightRegionsPay(triangles, pixels, streaming))
                    << c.name;
            }
        }
        for (const auto instructions : {InstructionSet::kScalar, InstructionSet::kAvx2}) {
            if (instructions == InstructionSet::kAvx2 && !mellarin::cpuSupportsAvx2Fma()) {
                continue;
            }
            kel_render_stats stats{};
            const mellarin::RenderPlan request{mellarin::Renderer::kTriangleMajor, instructions,
                                               c.shadows};
            EXPECT_EQ(render(request, &stats), expected)
                << c.name << ", " << static_cast<int>(instructions);
            EXPECT_EQ(stats.hit_pixels, walk.hit_pixels) << c.name;
            EXPECT_EQ(stats.shadowed_pixels, walk.shadowed_pixels) << c.name;
        }
    }
}

}  // namespace
