// Many threads render different scenes at once, each into its own buffer, over and over;
// every result must equal the one rendered alone. Run under the thread sanitizer in CI, this
// is where shared state inside the library would show up, as a data race or as a picture
// that depends on what other threads were doing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "mellarin_core.h"
#include "support/mesh_fixture.h"
#include "support/render_fixture.h"

namespace mellarin::test {
namespace {

struct Scene {
    OwnedMesh mesh;
    kel_render_params params{};
};

struct Picture {
    kel_render_stats stats{};
    std::vector<uint8_t> rgba;
};

// A bumpy 5 x 5 vertex grid seen from a direction that depends on `k`, with per-vertex
// colours on even scenes, normals on every third and shadows on odd ones, so scenes differ in
// every input the renderer reads.
Scene makeScene(int k) {
    Scene s;
    constexpr int kGrid = 5;
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            const float x = static_cast<float>(i) * 0.5f - 1.0f;
            const float y = static_cast<float>(j) * 0.5f - 1.0f;
            const float z = static_cast<float>((i * 7 + j * 3 + k) % 5) * 0.15f;
            s.mesh.positions.insert(s.mesh.positions.end(), {x, y, z});
            s.mesh.normals.insert(s.mesh.normals.end(), {z - 0.3f, 0.2f, 1.0f});
            s.mesh.colors.insert(s.mesh.colors.end(), {static_cast<float>(i) / 4.0f,
                                                       static_cast<float>(j) / 4.0f, 0.5f});
        }
    }
    for (uint32_t j = 0; j + 1 < kGrid; ++j) {
        for (uint32_t i = 0; i + 1 < kGrid; ++i) {
            const uint32_t a = j * kGrid + i;
            s.mesh.indices.insert(s.mesh.indices.end(),
                                  {a, a + 1, a + kGrid, a + 1, a + kGrid + 1, a + kGrid});
        }
    }
    // A far-away vertex that no triangle uses keeps every fourth scene off the accelerated
    // path, so both render paths run concurrently.
    if (k % 4 == 3) s.mesh.positions.insert(s.mesh.positions.end(), {1e30f, 0.0f, 0.0f});
    if (k % 2 == 0) s.mesh.colors.clear();
    if (k % 3 != 0) s.mesh.normals.clear();
    kel_render_params& p = s.params;
    p.width = 20 + k % 7;
    p.height = 16 + k % 5;
    p.eye[0] = static_cast<float>(k % 4) - 1.5f;
    p.eye[1] = -2.0f + static_cast<float>(k % 3);
    p.eye[2] = 3.0f;
    p.up[1] = 1.0f;
    p.fov_degrees = 40.0f + static_cast<float>(k);
    p.light_dir[0] = 0.3f * static_cast<float>(k % 5) - 0.6f;
    p.light_dir[1] = 0.5f;
    p.light_dir[2] = 0.8f;
    p.base_color[0] = 0.9f;
    p.base_color[1] = 0.6f;
    p.base_color[2] = 0.3f;
    p.background[2] = 0.1f * static_cast<float>(k % 10);
    p.shadows = k % 2;
    return s;
}

Picture render(const Scene& s) {
    Picture picture;
    picture.rgba.assign(
        static_cast<size_t>(s.params.width) * static_cast<size_t>(s.params.height) * 4, 0);
    picture.stats = renderExported(s.mesh.view(), &s.params, picture.rgba.data(),
                                   static_cast<int32_t>(picture.rgba.size()));
    return picture;
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.stats.width == b.stats.width && a.stats.height == b.stats.height &&
           a.stats.hit_pixels == b.stats.hit_pixels &&
           a.stats.shadowed_pixels == b.stats.shadowed_pixels && a.rgba == b.rgba;
}

TEST(ConcurrentRender, EveryThreadGetsTheSingleThreadedPicture) {
    constexpr int kScenes = 12;
    constexpr int kRounds = 6;
    std::vector<Scene> scenes;
    for (int k = 0; k < kScenes; ++k) scenes.push_back(makeScene(k));

    // The threads go first, so that the very first calls into the library already overlap:
    // state set up lazily on a first call races only then.
    const int threads = static_cast<int>(std::max(4u, 2 * std::thread::hardware_concurrency()));
    const auto sceneOf = [](int thread, int round) { return (thread + round * 5) % kScenes; };
    std::vector<std::vector<Picture>> results(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Start together, so that the renders overlap instead of running one by one.
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                results[static_cast<size_t>(t)].push_back(
                    render(scenes[static_cast<size_t>(sceneOf(t, round))]));
            }
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::vector<Picture> alone;
    for (int k = 0; k < kScenes; ++k) {
        alone.push_back(render(scenes[static_cast<size_t>(k)]));
        ASSERT_GT(alone.back().stats.hit_pixels, 0) << "scene " << k << " shows nothing";
    }
    int mismatches = 0;
    for (int t = 0; t < threads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            const int k = sceneOf(t, round);
            if (!samePicture(results[static_cast<size_t>(t)][static_cast<size_t>(round)],
                             alone[static_cast<size_t>(k)])) {
                ++mismatches;
                ADD_FAILURE() << "thread " << t << ", round " << round << ": scene " << k
                              << " differs from the single-threaded picture";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << threads * kRounds << " concurrent renders";
}

}  // namespace
}  // namespace mellarin::test
