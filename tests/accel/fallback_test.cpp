// The tiled renderer takes a call exactly when its limits hold; everything else goes to the
// walk. These cases pin the decision at its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/accel_config.h"
#include "render/accel_eligibility.h"
#include "render/camera.h"

namespace {

using mellarin::RenderSetup;
using mellarin::accel::kMaxCoordinate;
using mellarin::accel::tiledRenderApplies;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

kel_render_params baseParams() {
    kel_render_params p{};
    p.width = 16;
    p.height = 12;
    p.eye[2] = 3.0f;
    p.up[1] = 1.0f;
    p.light_dir[0] = 1.0f;
    p.light_dir[2] = 1.0f;
    return p;
}

std::vector<float> basePositions() {
    return {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1};
}

// Only the positions enter the decision.
mellarin::MeshView positionsOnly(const float* positions, int32_t count) {
    return mellarin::MeshView{positions, count, nullptr, 0, nullptr, 0, nullptr, 0};
}

bool applies(const std::vector<float>& positions, int32_t count, const kel_render_params& p) {
    const int32_t w = p.width < 1 ? 1 : p.width;
    const int32_t h = p.height < 1 ? 1 : p.height;
    const RenderSetup setup = mellarin::setupCamera(p, w, h);
    return tiledRenderApplies(positionsOnly(positions.data(), count), setup);
}

TEST(TiledFallback, OrdinaryInputsAreTiled) {
    EXPECT_TRUE(applies(basePositions(), 12, baseParams()));
}

TEST(TiledFallback, PositionsAtTheLimitAreTiledAndOneStepBeyondAreNot) {
    const float beyond = std::nextafter(kMaxCoordinate, kInf);
    struct Case {
        float value;
        bool tiled;
    } cases[] = {{kMaxCoordinate, true}, {-kMaxCoordinate, true}, {beyond, false},
                 {-beyond, false},       {kNaN, false},           {kInf, false},
                 {-kInf, false},         {1e30f, false},          {1e-38f, true}};
    for (const Case& c : cases) {
        for (size_t at = 0; at < 12; ++at) {
            std::vector<float> positions = basePositions();
            positions[at] = c.value;
            EXPECT_EQ(applies(positions, 12, baseParams()), c.tiled)
                << "value " << c.value << " at float " << at;
        }
    }
}

TEST(TiledFallback, OnlyFloatsOfCompleteTriplesCount) {
    // Floats past the last whole triple are never read by the walk, so they do not matter.
    std::vector<float> positions = basePositions();
    positions.push_back(kNaN);
    positions.push_back(kInf);
    EXPECT_TRUE(applies(positions, 14, baseParams()));
    // Floats past position_count are not looked at either.
    positions[9] = kNaN;
    EXPECT_TRUE(applies(positions, 9, baseParams()));
    EXPECT_FALSE(applies(positions, 12, baseParams()));
    EXPECT_TRUE(applies(positions, -5, baseParams()));  // no triple at all
}

TEST(TiledFallback, CameraAndLightValues) {
    struct Case {
        const char* what;
        void (*change)(kel_render_params&);
        bool tiled;
    } cases[] = {
        {"eye NaN", [](kel_render_params& p) { p.eye[0] = kNaN; }, false},
        {"eye infinite", [](kel_render_params& p) { p.eye[1] = -kInf; }, false},
        {"eye beyond the limit", [](kel_render_params& p) { p.eye[2] = 2 * kMaxCoordinate; },
         false},
        {"eye at the limit", [](kel_render_params& p) { p.eye[2] = kMaxCoordinate; }, true},
        {"target NaN", [](kel_render_params& p) { p.target[1] = kNaN; }, false},
        {"target infinite", [](kel_render_params& p) { p.target[0] = kInf; }, false},
        {"target huge but finite", [](kel_render_params& p) { p.target[0] = 1e30f; }, true},
        {"up NaN", [](kel_render_params& p) { p.up[0] = kNaN; }, false},
        {"up zero", [](kel_render_params& p) { p.up[1] = 0.0f; }, true},
        {"light NaN", [](kel_render_params& p) { p.light_dir[2] = kNaN; }, false},
        {"light infinite", [](kel_render_params& p) { p.light_dir[0] = kInf; }, false},
        {"light zero", [](kel_render_params& p) { p.light_dir[0] = p.light_dir[2] = 0.0f; }, true},
        {"fov infinite", [](kel_render_params& p) { p.fov_degrees = kInf; }, false},
        {"fov NaN (45 is used)", [](kel_render_params& p) { p.fov_degrees = kNaN; }, true},
        {"fov 180", [](kel_render_params& p) { p.fov_degrees = 180.0f; }, true},
        {"fov 1e30", [](kel_render_params& p) { p.fov_degrees = 1e30f; }, true},
        {"wide picture",
         [](kel_render_params& p) {
             p.width = 1 << 20;
             p.height = 1;
         },
         true},
    };
    for (const Case& c : cases) {
        kel_render_params p = baseParams();
        c.change(p);
        EXPECT_EQ(applies(basePositions(), 12, p), c.tiled) << c.what;
    }
}

TEST(TiledFallback, HalfExtentLimitIsTheDesignedOne) {
    RenderSetup setup = mellarin::setupCamera(baseParams(), 16, 12);
    const std::vector<float> positions = basePositions();
    setup.half_width = mellarin::accel::kMaxHalfExtent;
    const mellarin::MeshView mesh = positionsOnly(positions.data(), 12);
    EXPECT_TRUE(tiledRenderApplies(mesh, setup));
    setup.half_width = std::nextafter(mellarin::accel::kMaxHalfExtent, kInf);
    EXPECT_FALSE(tiledRenderApplies(mesh, setup));
    setup.half_width = 1.0f;
    setup.half_height = -kInf;
    EXPECT_FALSE(tiledRenderApplies(mesh, setup));
    EXPECT_FALSE(tiledRenderApplies(positionsOnly(nullptr, 12), setup));
}

TEST(TiledFallback, ShadowOriginsBeyondTheLimitAreAnsweredOneByOne) {
    using mellarin::Vec3;
    using mellarin::accel::shadowOriginBatchable;
    EXPECT_TRUE(shadowOriginBatchable(Vec3{kMaxCoordinate, -kMaxCoordinate, 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, std::nextafter(kMaxCoordinate, kInf), 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, 0.0f, kNaN}));
}

}  // namespace
