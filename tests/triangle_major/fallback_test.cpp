// The call's plan (planRender) takes the triangle-major renderer exactly when its limits hold;
// everything else goes to the lane walk, and a call whose output overlaps an input to the walk.
// These cases pin the decision at its edges: a wild vertex (non-finite or huge)
// is handled on the fast path as long as few triangles use one, while the camera's own values
// decide for the whole call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/magnitude_limits.h"
#include "render/camera.h"
#include "render/cpu_features.h"
#include "render/render_plan.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shadows/shadow_kernels.h"

namespace {

using mellarin::kMaxCoordinate;
using mellarin::RenderSetup;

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

// Two triangles over four vertices.
struct SmallMesh {
    std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 1};
    std::vector<uint32_t> indices{0, 1, 2, 1, 2, 3};
    mellarin::MeshView view() const {
        return mellarin::MeshView{
            positions.data(), static_cast<int32_t>(positions.size()), nullptr, 0, nullptr, 0,
            indices.data(),   static_cast<int32_t>(indices.size())};
    }
};

// The plan the frame makes for the call, into a buffer of its own (that overlaps nothing:
// null) unless `rgba` is given.
mellarin::RenderPlan planOf(const SmallMesh& mesh, const kel_render_params& p,
                            mellarin::RenderPlan request = {}, const uint8_t* rgba = nullptr) {
    const int32_t w = p.width < 1 ? 1 : p.width;
    const int32_t h = p.height < 1 ? 1 : p.height;
    const RenderSetup setup = mellarin::setupCamera(p, w, h);
    return mellarin::planRender(mesh.view(), p, rgba, w, h, setup, request);
}

bool applies(const SmallMesh& mesh, const kel_render_params& p) {
    return planOf(mesh, p).renderer == mellarin::Renderer::kTriangleMajor;
}

TEST(TriangleMajorFallback, OrdinaryInputsAreTaken) {
    EXPECT_TRUE(applies(SmallMesh{}, baseParams()));
}

TEST(TriangleMajorFallback, WildVerticesStayOnTheFastPath) {
    // Used or not, one wild value does not send the call to the walk.
    const float wild[] = {kNaN, -kNaN, kInf, -kInf, std::nextafter(kMaxCoordinate, kInf), 1e30f};
    for (const float value : wild) {
        for (size_t at = 0; at < 12; ++at) {
            SmallMesh mesh;
            mesh.positions[at] = value;
            EXPECT_TRUE(applies(mesh, baseParams())) << "value " << value << " at float " << at;
        }
        SmallMesh unused;
        unused.positions.insert(unused.positions.end(), {value, value, value});
        EXPECT_TRUE(applies(unused, baseParams())) << "unused vertex " << value;
    }
}

TEST(TriangleMajorFallback, MoreWildTrianglesThanTheListHoldsGoToTheWalk) {
    using mellarin::triangle_major::kMaxWildTriangles;
    for (const int32_t extra : {kMaxWildTriangles, kMaxWildTriangles + 1}) {
        SmallMesh mesh;
        mesh.positions.insert(mesh.positions.end(), {kNaN, 0, 0});  // vertex 4
        for (int32_t i = 0; i < extra; ++i) {
            mesh.indices.insert(mesh.indices.end(), {0, 1, 4});
        }
        EXPECT_EQ(applies(mesh, baseParams()), extra <= kMaxWildTriangles) << extra;
    }
}

TEST(TriangleMajorFallback, CameraAndLightValues) {
    struct Case {
        const char* what;
        void (*change)(kel_render_params&);
        bool taken;
    } cases[] = {
        // A NaN in every ray direction: every pixel is the first triangle's, on the fast path.
        {"eye NaN", [](kel_render_params& p) { p.eye[0] = kNaN; }, true},
        {"eye infinite", [](kel_render_params& p) { p.eye[1] = -kInf; }, true},
        {"eye beyond the limit", [](kel_render_params& p) { p.eye[2] = 2 * kMaxCoordinate; },
         false},
        {"eye at the limit", [](kel_render_params& p) { p.eye[2] = kMaxCoordinate; }, true},
        {"target NaN", [](kel_render_params& p) { p.target[1] = kNaN; }, true},
        {"target infinite", [](kel_render_params& p) { p.target[0] = kInf; }, true},
        // The squared length overflows, so forward normalises to (0, 0, -0): every ray would
        // lie across the view, outside what the footprint proof covers.
        {"target huge but finite", [](kel_render_params& p) { p.target[0] = 1e30f; }, false},
        {"up NaN", [](kel_render_params& p) { p.up[0] = kNaN; }, true},
        // Up falls back to (0, 0, 1), along the view: right falls back to (0, 0, 1) as well and
        // camera up is zero, yet every ray direction stays far from zero length.
        {"up zero", [](kel_render_params& p) { p.up[1] = 0.0f; }, true},
        // A light that normalises to NaN components casts no shadow ray at all.
        {"light NaN", [](kel_render_params& p) { p.light_dir[2] = kNaN; }, true},
        {"light infinite", [](kel_render_params& p) { p.light_dir[0] = kInf; }, true},
        {"light zero", [](kel_render_params& p) { p.light_dir[0] = p.light_dir[2] = 0.0f; }, true},
        // The squared length overflows, so the light normalises to zero: no shadow rays.
        {"light huge but finite", [](kel_render_params& p) { p.light_dir[0] = 1e30f; }, true},
        {"fov infinite", [](kel_render_params& p) { p.fov_degrees = kInf; }, true},
        {"fov NaN (45 is used)", [](kel_render_params& p) { p.fov_degrees = kNaN; }, true},
        {"fov 170", [](kel_render_params& p) { p.fov_degrees = 170.0f; }, true},
        // tan of 90 degrees in float is about -2.3e7: rays so long that the proof's premise
        // (the direction's length far from normalize's floor) is not shown.
        {"fov 180", [](kel_render_params& p) { p.fov_degrees = 180.0f; }, false},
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
        EXPECT_EQ(applies(SmallMesh{}, p), c.taken) << c.what;
    }
}

// A request is granted only as far as the call allows it; the automatic plan has no kBest.
TEST(RenderPlan, RequestsAreGrantedAsFarAsTheCallAllows) {
    using mellarin::InstructionSet;
    using mellarin::Renderer;
    using mellarin::ShadowStrategy;
    const InstructionSet best =
        mellarin::cpuSupportsAvx2Fma() ? InstructionSet::kAvx2 : InstructionSet::kScalar;
    SmallMesh mesh;
    kel_render_params far_eye = baseParams();
    far_eye.eye[2] = 2 * kMaxCoordinate;  // outside the triangle-major renderer's limits
    const auto* over_positions = reinterpret_cast<const uint8_t*>(mesh.positions.data());
    const struct {
        const char* what;
        kel_render_params params;
        mellarin::RenderPlan request;
        const uint8_t* rgba;
        mellarin::RenderPlan want;
    } cases[] = {
        {"automatic",
         baseParams(),
         {},
         nullptr,
         {Renderer::kTriangleMajor, best, ShadowStrategy::kChosen}},
        {"scalar asked",
         baseParams(),
         {Renderer::kBest, InstructionSet::kScalar},
         nullptr,
         {Renderer::kTriangleMajor, InstructionSet::kScalar, ShadowStrategy::kChosen}},
        {"AVX2 asked",
         baseParams(),
         {Renderer::kBest, InstructionSet::kAvx2},
         nullptr,
         {Renderer::kTriangleMajor, best, ShadowStrategy::kChosen}},
        {"leaves asked",
         baseParams(),
         {Renderer::kBest, InstructionSet::kBest, ShadowStrategy::kLeaves},
         nullptr,
         {Renderer::kTriangleMajor, best, ShadowStrategy::kLeaves}},
        {"lane walk asked",
         baseParams(),
         {Renderer::kLaneWalk},
         nullptr,
         {Renderer::kLaneWalk, best, ShadowStrategy::kChosen}},
        {"walk asked",
         baseParams(),
         {Renderer::kWalk},
         nullptr,
         {Renderer::kWalk, InstructionSet::kScalar, ShadowStrategy::kChosen}},
        {"outside the limits",
         far_eye,
         {},
         nullptr,
         {Renderer::kLaneWalk, best, ShadowStrategy::kChosen}},
        {"triangle-major asked outside the limits",
         far_eye,
         {Renderer::kTriangleMajor, InstructionSet::kScalar},
         nullptr,
         {Renderer::kLaneWalk, InstructionSet::kScalar, ShadowStrategy::kChosen}},
        {"output over the positions",
         baseParams(),
         {},
         over_positions,
         {Renderer::kWalk, InstructionSet::kScalar, ShadowStrategy::kChosen}},
        {"lane walk asked, output over the positions",
         baseParams(),
         {Renderer::kLaneWalk},
         over_positions,
         {Renderer::kWalk, InstructionSet::kScalar, ShadowStrategy::kChosen}},
    };
    for (const auto& c : cases) {
        const mellarin::RenderPlan got = planOf(mesh, c.params, c.request, c.rgba);
        EXPECT_EQ(got.renderer, c.want.renderer) << c.what;
        EXPECT_EQ(got.instructions, c.want.instructions) << c.what;
        EXPECT_EQ(got.shadows, c.want.shadows) << c.what;
    }
}

TEST(TriangleMajorFallback, ShadowOriginsBeyondTheLimitAreAnsweredOneByOne) {
    using mellarin::shadowOriginBatchable;
    using mellarin::Vec3;
    EXPECT_TRUE(shadowOriginBatchable(Vec3{kMaxCoordinate, -kMaxCoordinate, 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, std::nextafter(kMaxCoordinate, kInf), 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, 0.0f, kNaN}));
}

}  // namespace
