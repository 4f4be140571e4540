// A render call must fit in 64 KiB of stack so that hosts may call it from threads with small
// stacks. The tiled renderer runs here on a thread whose stack was filled with a pattern; the
// deepest overwritten byte below the thread's entry frame gives the call's stack use.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "accel/scene_families.h"
#include "math/color.h"
#include "render/accel_eligibility.h"
#include "render/accel_kernels.h"
#include "render/camera.h"
#include "render/renderer_tiled.h"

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
    mellarin::accel::Isa isa;
    uintptr_t entry;
    kel_render_stats stats;
};

void* runRender(void* arg) {
    Job* job = static_cast<Job*>(arg);
    volatile uint8_t marker = 0;
    job->entry = reinterpret_cast<uintptr_t>(&marker);
    const mellarin_test::Scene& s = *job->scene;
    const mellarin::RenderSetup setup =
        mellarin::setupCamera(s.params, s.params.width, s.params.height);
    std::vector<uint8_t> rgba(static_cast<size_t>(s.params.width) *
                              static_cast<size_t>(s.params.height) * 4);
    job->stats = kel_render_stats{};
    mellarin::accel::renderMeshTiled(s.mesh.view(), setup, rgba.data(), s.params.width,
                                     s.params.height, mellarin::rgb8FromFloats(s.params.base_color),
                                     &job->stats, job->isa);
    return nullptr;
}

[[maybe_unused]] size_t stackUse(const mellarin_test::Scene& scene, mellarin::accel::Isa isa) {
    std::vector<uint8_t> stack(kThreadStack, kPattern);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    Job job{&scene, isa, 0, {}};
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

TEST(TiledStack, RenderCallStaysWithin64KiB) {
#if defined(MELLARIN_STACK_INSTRUMENTED)
    GTEST_SKIP() << "sanitizer builds lay out stack frames differently";
#else
    // Splits, list flushes and several shadow batches: a large picture of many triangles.
    mellarin_test::Scene scene = mellarin_test::makeScene(mellarin_test::Family::kManyTriangles, 2);
    scene.mesh.normal_claim.handed_over = true;  // every attribute is read
    scene.mesh.color_claim.handed_over = true;
    scene.params.width = 160;
    scene.params.height = 120;
    scene.params.shadows = 1;
    scene.params.light_dir[0] = 0.3f;
    scene.params.light_dir[1] = 1.0f;
    scene.params.light_dir[2] = 0.2f;
    const mellarin::RenderSetup setup =
        mellarin::setupCamera(scene.params, scene.params.width, scene.params.height);
    ASSERT_TRUE(mellarin::accel::tiledRenderApplies(scene.mesh.view(), setup));
    const size_t scalar = stackUse(scene, mellarin::accel::Isa::kScalar);
    std::printf("stack use of a render call, scalar kernels: %zu bytes\n", scalar);
    EXPECT_LT(scalar, kBudget) << "scalar kernels";
    EXPECT_GT(scalar, 1024u);  // the measurement saw the call at all
    if (mellarin::accel::cpuSupportsAvx2Fma()) {
        const size_t avx2 = stackUse(scene, mellarin::accel::Isa::kAvx2);
        std::printf("stack use of a render call, AVX2 kernels: %zu bytes\n", avx2);
        EXPECT_LT(avx2, kBudget) << "AVX2 kernels";
    }
#endif
}

}  // namespace
