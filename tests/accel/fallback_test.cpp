// The triangle-major renderer takes a call exactly when its limits hold; everything else goes
// to the lane walk. These cases pin the decision at its edges: a wild vertex (non-finite or huge)
// is handled on the fast path as long as few triangles use one, while the camera's own values
// decide for the whole call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/accel_config.h"
#include "render/accel_eligibility.h"
#include "render/camera.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/triangle_major/shadow_batch.h"

namespace {

using mellarin::RenderSetup;
using mellarin::accel::kMaxCoordinate;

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

bool applies(const SmallMesh& mesh, const kel_render_params& p) {
    const int32_t w = p.width < 1 ? 1 : p.width;
    const int32_t h = p.height < 1 ? 1 : p.height;
    const RenderSetup setup = mellarin::setupCamera(p, w, h);
    return mellarin::triangle_major::triangleMajorApplies(mesh.view(), setup, w, h);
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

TEST(TriangleMajorFallback, ShadowOriginsBeyondTheLimitAreAnsweredOneByOne) {
    using mellarin::Vec3;
    using mellarin::accel::shadowOriginBatchable;
    EXPECT_TRUE(shadowOriginBatchable(Vec3{kMaxCoordinate, -kMaxCoordinate, 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, std::nextafter(kMaxCoordinate, kInf), 0.0f}));
    EXPECT_FALSE(shadowOriginBatchable(Vec3{0.0f, 0.0f, kNaN}));
}

}  // namespace
