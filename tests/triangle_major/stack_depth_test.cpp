// A render call must fit in 64 KiB of stack so that hosts may call it from threads with small
// stacks. The triangle-major renderer and the lane walk run here, in the exported call's frame, on
// a thread whose stack was filled with a pattern; the deepest overwritten byte below the thread's
// entry frame gives the call's stack use.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "api/render_frame.h"
#include "geometry/magnitude_limits.h"
#include "math/color.h"
#include "render/camera.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/triangle_major/shadows/light_order.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "triangle_major/scene_families.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define MELLARIN_STACK_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MELLARIN_STACK_INSTRUMENTED 1
#endif

namespace {

constexpr size_t kThreadStack = 512 * 1024;
constexpr uint8_t kPattern = 0xCD;
[[maybe_unused]] constexpr size_t kBudget = 64 * 1024;

struct Job {
    const mellarin_test::Scene* scene;
    mellarin::RenderPlan request;
    uintptr_t entry;
    kel_render_stats stats;
};

void* runRender(void* arg) {
    Job* job = static_cast<Job*>(arg);
    volatile uint8_t marker = 0;
    job->entry = reinterpret_cast<uintptr_t>(&marker);
    const mellarin_test::Scene& s = *job->scene;
    std::vector<uint8_t> rgba(static_cast<size_t>(s.params.width) *
                              static_cast<size_t>(s.params.height) * 4);
    job->stats = mellarin::renderFrame(s.mesh.view(), &s.params, rgba.data(),
                                       static_cast<int32_t>(rgba.size()), job->request);
    return nullptr;
}

[[maybe_unused]] size_t stackUse(const mellarin_test::Scene& scene, mellarin::RenderPlan request) {
    std::vector<uint8_t> stack(kThreadStack, kPattern);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    Job job{&scene, request, 0, {}};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, runRender, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_GT(job.stats.hit_pixels, 0);
    size_t lowest = 0;
    while (lowest < stack.size() && stack[lowest] == kPattern) ++lowest;
    const uintptr_t deepest = reinterpret_cast<uintptr_t>(stack.data()) + lowest;
    return job.entry > deepest ? job.entry - deepest : 0;
}

// The stack use of the renderer with each instruction set this CPU runs, each within the
// budget; the plan must be the renderer asked for.
void expectWithinBudget(const mellarin_test::Scene& scene, mellarin::Renderer renderer,
                        const char* name,
                        mellarin::ShadowStrategy shadows = mellarin::ShadowStrategy::kChosen) {
    using mellarin::InstructionSet;
    const struct {
        InstructionSet instructions;
        const char* name;
    } cases[] = {{InstructionSet::kScalar, "scalar kernels"},
                 {InstructionSet::kAvx2, "AVX2 kernels"}};
    for (const auto& c : cases) {
        const mellarin::RenderPlan request{renderer, c.instructions, shadows};
        const mellarin::RenderPlan plan = mellarin_test::planFor(scene, request);
        ASSERT_EQ(plan.renderer, renderer) << name;
        if (plan.instructions != c.instructions) {
            continue;  // no AVX2 on this CPU
        }
        const size_t used = stackUse(scene, request);
        std::printf("stack use of a render call, %s, %s: %zu bytes\n", name, c.name, used);
        EXPECT_LT(used, kBudget) << name << ", " << c.name;
        EXPECT_GT(used, 1024u) << name << ", " << c.name;  // the measurement saw the call
    }
}

// How a render call's shadow batches stream the scene's triangles in index order, as the call
// chooses it, and its leaves' mean cover.
struct IndexOrderRuns {
    mellarin::triangle_major::ShadowStreaming streaming;
    double cover;
};
[[maybe_unused]] IndexOrderRuns indexOrderRuns(const mellarin_test::Scene& scene,
                                               const mellarin::RenderSetup& setup) {
    using namespace mellarin::triangle_major;
    const mellarin::MeshView mesh = scene.mesh.view();
    float lo[3] = {mellarin::kMaxCoordinate, mellarin::kMaxCoordinate, mellarin::kMaxCoordinate};
    float hi[3] = {-mellarin::kMaxCoordinate, -mellarin::kMaxCoordinate, -mellarin::kMaxCoordinate};
    for (size_t i = 0; i < scene.mesh.positions.size(); ++i) {
        const float p = scene.mesh.positions[i];
        if (!(std::fabs(p) <= mellarin::kMaxCoordinate)) continue;
        lo[i % 3] = std::fmin(lo[i % 3], p);
        hi[i % 3] = std::fmax(hi[i % 3], p);
    }
    auto work = std::make_unique<ShadowWork>();
    layOutShadowWork(*work, ShadowStreaming::kLeaves);
    buildShadowRuns(mesh, nullptr, static_cast<uint32_t>(scene.mesh.indices.size() / 3),
                    setup.light, lo, hi, scalarKernels(), &work->runs);
    return IndexOrderRuns{chooseShadowStreaming(work->runs), meanLeafCover(work->runs)};
}

// The sphere family's scene with its mesh replaced by a finer sphere in ring order (34,560
// triangles: leaves long enough to be worth their tests).
[[maybe_unused]] mellarin_test::Scene fineSphere() {
    mellarin_test::Scene scene = mellarin_test::makeScene(mellarin_test::Family::kSphere, 2);
    mellarin::test::OwnedMesh& m = scene.mesh;
    m.positions.clear();
    m.normals.clear();
    m.colors.clear();
    m.indices.clear();
    constexpr int32_t kRings = 96;
    constexpr int32_t kSegments = 180;
    for (int32_t i = 0; i <= kRings; ++i) {
        const double theta = 3.14159265358979 * i / kRings;
        for (int32_t j = 0; j < kSegments; ++j) {
            const double phi = 2.0 * 3.14159265358979 * j / kSegments;
            const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::cos(theta)),
                                static_cast<float>(std::sin(theta) * std::sin(phi))};
            for (const float c : n) {
                m.positions.push_back(0.9f * c);
                m.normals.push_back(c);
                m.colors.push_back(0.5f + 0.4f * c);
            }
        }
    }
    for (int32_t i = 0; i < kRings; ++i) {
        for (int32_t j = 0; j < kSegments; ++j) {
            const uint32_t a = static_cast<uint32_t>(i * kSegments + j);
            const uint32_t b = static_cast<uint32_t>(i * kSegments + (j + 1) % kSegments);
            const uint32_t c = a + kSegments;
            const uint32_t d = b + kSegments;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    }
    return scene;
}

// Several shadow batches, shadow runs of more than one triangle, wild vertices (one NaN, one
// huge, so both ways of covering a wild triangle run): a large picture of the scene. The NaN
// corner's triangle takes every pixel not held before it (its t is NaN, which no later t
// beats), so those pictures cast no batchable shadow ray; `nan_corner` false leaves it out, for
// pictures whose rays go through the batches.
[[maybe_unused]] mellarin_test::Scene stackScene(mellarin_test::Scene scene,
                                                 bool nan_corner = true) {
    scene.mesh.normal_claim.handed_over = true;  // every attribute is read
    scene.mesh.color_claim.handed_over = true;
    scene.params.width = 160;
    scene.params.height = 120;
    scene.params.shadows = 1;
    scene.params.light_dir[0] = 0.3f;
    scene.params.light_dir[1] = 1.0f;
    scene.params.light_dir[2] = 0.2f;
    if (nan_corner) {
        scene.mesh.positions[scene.mesh.indices[7] * 3] = std::numeric_limits<float>::quiet_NaN();
    }
    scene.mesh.positions[scene.mesh.indices[40] * 3 + 1] = 3.0e7f;
    return scene;
}

TEST(TriangleMajorStack, RenderCallStaysWithin64KiB) {
#if defined(MELLARIN_STACK_INSTRUMENTED)
    GTEST_SKIP() << "sanitizer builds lay out stack frames differently";
#else
    using mellarin::triangle_major::ShadowStreaming;
    // A soup without locality, whose batches stream whole groups (in index order on a picture
    // too small to hold the triangles sorted across the light, and sorted on a larger one), and
    // a sphere in the order it was built, whose batches stream leaves: each way holds its own
    // batch size.
    mellarin_test::Scene soup =
        stackScene(mellarin_test::makeScene(mellarin_test::Family::kManyTriangles, 2));
    soup.params.width = 96;  // still several batches, but no room for the order
    soup.params.height = 80;
    mellarin_test::Scene large_soup =
        stackScene(mellarin_test::makeScene(mellarin_test::Family::kManyTriangles, 2));
    large_soup.params.width = 480;
    large_soup.params.height = 360;
    // The same with their rays through the batches.
    const auto tameSoup = [](const mellarin_test::Scene& like) {
        mellarin_test::Scene scene =
            stackScene(mellarin_test::makeScene(mellarin_test::Family::kManyTriangles, 2), false);
        scene.params.width = like.params.width;
        scene.params.height = like.params.height;
        return scene;
    };
    const mellarin_test::Scene tame_soup = tameSoup(soup);
    const mellarin_test::Scene tame_large_soup = tameSoup(large_soup);
    mellarin_test::Scene small_sphere = stackScene(fineSphere(), false);
    small_sphere.params.width = 120;  // regions of few rays number the pixels of a small picture
    small_sphere.params.height = 100;
    // More rays than the regions of few rays hold: back to screen tiles from the packed states.
    mellarin_test::Scene tiles_sphere = stackScene(fineSphere(), false);
    tiles_sphere.params.width = 180;
    tiles_sphere.params.height = 180;
    tiles_sphere.params.fov_degrees = 8.0f;  // the sphere fills the picture, lit from the eye
    for (int32_t i = 0; i < 3; ++i) {
        tiles_sphere.params.light_dir[i] =
            tiles_sphere.params.eye[i] - tiles_sphere.params.target[i];
    }
    const struct {
        mellarin_test::Scene scene;
        ShadowStreaming streaming;
        bool light_order;
        const char* name;
        mellarin::ShadowStrategy shadows;
    } kScenes[] = {
        {soup, ShadowStreaming::kWholeGroups, false, "soup", mellarin::ShadowStrategy::kChosen},
        {large_soup, ShadowStreaming::kWholeGroups, true, "soup, light order",
         mellarin::ShadowStrategy::kChosen},
        {stackScene(fineSphere()), ShadowStreaming::kLeaves, false, "sphere",
         mellarin::ShadowStrategy::kChosen},
        {tame_soup, ShadowStreaming::kWholeGroups, false, "soup, batched rays",
         mellarin::ShadowStrategy::kChosen},
        {tame_large_soup, ShadowStreaming::kWholeGroups, true, "soup, light order, batched rays",
         mellarin::ShadowStrategy::kChosen},
        {stackScene(fineSphere(), false), ShadowStreaming::kLeaves, false, "sphere, batched rays",
         mellarin::ShadowStrategy::kChosen},
        // Rays queued region by region across the light (small regions, so several of them).
        {tame_soup, ShadowStreaming::kWholeGroups, false, "soup, light regions",
         mellarin::ShadowStrategy::kLightRegions},
        {small_sphere, ShadowStreaming::kLeaves, false, "sphere, light regions",
         mellarin::ShadowStrategy::kLightRegions},
        {tiles_sphere, ShadowStreaming::kLeaves, false, "sphere, light regions, screen tiles",
         mellarin::ShadowStrategy::kLightRegions}};
    for (const auto& c : kScenes) {
        const mellarin_test::Scene& scene = c.scene;
        const mellarin::RenderSetup setup =
            mellarin::setupCamera(scene.params, scene.params.width, scene.params.height);
        const IndexOrderRuns runs = indexOrderRuns(scene, setup);
        ASSERT_EQ(runs.streaming, c.streaming) << c.name;
        const auto triangles = static_cast<uint32_t>(scene.mesh.indices.size() / 3);
        const int64_t pixels = static_cast<int64_t>(scene.params.width) * scene.params.height;
        ASSERT_EQ(runs.streaming == ShadowStreaming::kWholeGroups &&
                      runs.cover >= mellarin::triangle_major::kLightOrderCover &&
                      mellarin::triangle_major::roomPastPackedStates(triangles, pixels) >=
                          mellarin::triangle_major::lightOrderMinBytes(triangles),
                  c.light_order)
            << c.name;
        expectWithinBudget(scene, mellarin::Renderer::kTriangleMajor, c.name, c.shadows);
    }
#endif
}

// The lane walk's use does not grow with the mesh or the picture, so a small scene with
// shadows shows it.
TEST(LaneWalkStack, RenderCallStaysWithin64KiB) {
#if defined(MELLARIN_STACK_INSTRUMENTED)
    GTEST_SKIP() << "sanitizer builds lay out stack frames differently";
#else
    mellarin_test::Scene scene = mellarin_test::makeScene(mellarin_test::Family::kSphere, 1);
    scene.mesh.normal_claim.handed_over = true;
    scene.mesh.color_claim.handed_over = true;
    scene.params.width = 48;
    scene.params.height = 40;
    scene.params.shadows = 1;
    scene.params.light_dir[0] = 0.3f;
    scene.params.light_dir[1] = 1.0f;
    scene.params.light_dir[2] = 0.2f;
    expectWithinBudget(scene, mellarin::Renderer::kLaneWalk, "lane walk");
#endif
}

}  // namespace
