// The room the shadow pass makes in the output buffer: pixel states packed in place and read
// back while the picture is finished in place, and the triangles sorted across the light into
// the bytes that frees.
#include "render/triangle_major/shadows/light_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "api/render_frame.h"
#include "geometry/triangle.h"
#include "render/camera.h"
#include "render/cpu_features.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shared/packed_states.h"
#include "render/triangle_major/shared/pixel_state.h"
#include "support/mesh_fixture.h"
#include "support/random.h"
#include "support/render_fixture.h"
#include "triangle_major/planned_render.h"

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

using mellarin::test::Rng;

constexpr uint8_t kBackground[4] = {12, 34, 56, 255};

// A buffer of random pixel states (about a third background) for holders below `triangles`.
std::vector<uint8_t> randomStates(int64_t pixels, uint32_t triangles, Rng& rng,
                                  std::vector<uint32_t>* codes) {
    std::vector<uint8_t> rgba(static_cast<size_t>(4 * pixels));
    codes->assign(static_cast<size_t>(pixels), 0);
    for (size_t i = 0; i < codes->size(); ++i) {
        if (rng.next() % 3 == 0) {
            std::memcpy(&rgba[4 * i], kBackground, 4);
            continue;
        }
        // Often the extremes, where a field's top bits are set.
        const uint32_t pick = rng.next() % 4;
        const uint32_t holder = pick == 0   ? 0
                                : pick == 1 ? triangles - 1
                                            : static_cast<uint32_t>(rng.next() % triangles);
        storeState(&rgba[4 * i], holderState(holder));
        (*codes)[i] = holder + 1;
    }
    return rgba;
}

TEST(PackedStates, FieldsHoldEveryStateAndItsOccludedBit) {
    // Field widths from the narrowest to the widest, and pixel counts that end fields on and
    // off byte boundaries.
    const struct {
        uint32_t triangles;
        int64_t pixels;
    } kCases[] = {{1, 1},
                  {1, 9},
                  {2, 5},
                  {255, 37},
                  {256, 64},
                  {100820, 1001},
                  {(1u << 22) - 1, 333},
                  {(1u << 22), 250}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.triangles << " triangles, " << c.pixels << " pixels");
        const int32_t bits = packedStateBits(c.triangles);
        ASSERT_LE(bits, kMaxPackedBits);
        ASSERT_GE(bits, 2);
        ASSERT_LT(static_cast<uint64_t>(c.triangles), uint64_t{1} << (bits - 1));
        Rng rng{c.triangles * 31u + static_cast<uint64_t>(c.pixels)};
        std::vector<uint32_t> codes;
        std::vector<uint8_t> rgba = randomStates(c.pixels, c.triangles, rng, &codes);
        const PackedStates states = packStates(rgba.data(), c.pixels, bits);
        std::vector<bool> occluded(static_cast<size_t>(c.pixels), false);
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] != 0 && rng.next() % 2 == 0) {
                markPackedOccluded(states, static_cast<int64_t>(i));
                occluded[i] = true;
            }
        }
        // Finished in decreasing order, four bytes each, as the painting pass does: every field
        // must still read back whole.
        for (size_t i = codes.size(); i-- > 0;) {
            const uint32_t field = packedField(states, static_cast<int64_t>(i));
            ASSERT_EQ(fieldHeld(states, field), codes[i] != 0) << "pixel " << i;
            if (codes[i] != 0) {
                EXPECT_EQ(fieldHolder(states, field) + 1, codes[i]) << "pixel " << i;
            }
            EXPECT_EQ((field & occludedBit(states)) != 0, occluded[i]) << "pixel " << i;
            const uint8_t done[4] = {0xA5, 0x5A, 0xC3, 0x3C};
            std::memcpy(&rgba[4 * i], done, 4);
        }
    }
    EXPECT_GT(packedStateBits((1u << 23) - 1), kMaxPackedBits - 1);
    EXPECT_GT(packedStateBits(1u << 23), kMaxPackedBits);  // too wide: never packed
}

// A strip of triangles across the x-z plane, lit from above, in an order without locality.
struct Strip {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    MeshView view() const {
        return MeshView{
            positions.data(), static_cast<int32_t>(positions.size()), nullptr, 0, nullptr, 0,
            indices.data(),   static_cast<int32_t>(indices.size())};
    }
};

Strip shuffledGrid(int32_t side, Rng& rng) {
    Strip s;
    for (int32_t j = 0; j <= side; ++j) {
        for (int32_t i = 0; i <= side; ++i) {
            s.positions.insert(
                s.positions.end(),
                {static_cast<float>(i), 0.1f * static_cast<float>(i % 3), static_cast<float>(j)});
        }
    }
    std::vector<std::array<uint32_t, 3>> triangles;
    for (int32_t j = 0; j < side; ++j) {
        for (int32_t i = 0; i < side; ++i) {
            const auto a = static_cast<uint32_t>(j * (side + 1) + i);
            triangles.push_back({a, a + 1, a + static_cast<uint32_t>(side) + 1});
            triangles.push_back(
                {a + 1, a + static_cast<uint32_t>(side) + 2, a + static_cast<uint32_t>(side) + 1});
        }
    }
    for (size_t k = triangles.size(); k > 1; --k) {
        std::swap(triangles[k - 1], triangles[rng.next() % k]);
    }
    for (const auto& t : triangles) s.indices.insert(s.indices.end(), t.begin(), t.end());
    return s;
}

// The corners of the triangle at position k of the light order.
std::array<uint32_t, 3> tripleAt(const LightOrder& sorted, uint32_t k) {
    const size_t t = sorted.order != nullptr ? sorted.order[k] : k;
    const uint32_t* i = sorted.mesh.indices + 3 * t;
    return {i[0], i[1], i[2]};
}

// The mean area across the light (x-z here) of the boxes of runs of `run` consecutive triangles.
double meanRunArea(const LightOrder& sorted, uint32_t triangles, uint32_t run) {
    const MeshView& mesh = sorted.mesh;
    double sum = 0.0;
    int32_t runs = 0;
    for (uint32_t first = 0; first < triangles; first += run) {
        float lo[2] = {1e30f, 1e30f};
        float hi[2] = {-1e30f, -1e30f};
        for (uint32_t k = first; k < std::min(triangles, first + run); ++k) {
            for (const uint32_t index : tripleAt(sorted, k)) {
                const Vec3 p =
                    readVec3(mesh.positions, mesh.position_count, index, kDefaultPosition);
                if (!(std::fabs(p.x) <= 64.0f && std::fabs(p.z) <= 64.0f)) continue;  // the wild
                lo[0] = std::min(lo[0], p.x);
                hi[0] = std::max(hi[0], p.x);
                lo[1] = std::min(lo[1], p.z);
                hi[1] = std::max(hi[1], p.z);
            }
        }
        sum += static_cast<double>((hi[0] - lo[0]) * (hi[1] - lo[1]));
        ++runs;
    }
    return sum / runs;
}

std::vector<std::array<uint32_t, 3>> sortedTriples(const LightOrder& sorted, uint32_t triangles) {
    std::vector<std::array<uint32_t, 3>> triples;
    for (uint32_t k = 0; k < triangles; ++k) triples.push_back(tripleAt(sorted, k));
    std::sort(triples.begin(), triples.end());
    return triples;
}

// The light straight down: a = x and b = z across it, l = -y along it.
constexpr double kDownLight[3][3] = {{1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, -1.0, 0.0}};

TEST(LightOrder, SortsEveryTriangleOnceIntoSmallRuns) {
    Rng rng{7};
    Strip strip = shuffledGrid(64, rng);
    // A NaN corner, an index past the positions and a vertex beyond 2^24: placed somewhere, and
    // kept exactly.
    strip.positions[3 * strip.indices[5]] = std::numeric_limits<float>::quiet_NaN();
    strip.indices[10] = 1u << 30;
    strip.positions[3 * strip.indices[20] + 2] = 3.0e7f;
    const MeshView mesh = strip.view();
    const auto triangles = static_cast<uint32_t>(strip.indices.size() / 3);
    const LightOrder unsorted{mesh, nullptr};
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    const float hi[3] = {64.0f, 0.2f, 64.0f};
    // Room for an order only (the least that serves, and more), for the triples beside a coarse
    // grid (either may be chosen), and plenty, at every alignment of its start.
    const int64_t least = lightOrderMinBytes(triangles);
    const int64_t copy = least + 8 * int64_t{triangles};
    const int64_t plenty = copy + (int64_t{1} << 22);
    for (const int64_t bytes : {least, least + 4096, copy, plenty}) {
        for (int32_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, offset " << offset);
            std::vector<unsigned char> room(static_cast<size_t>(bytes + offset));
            LightOrder sorted{};
            ASSERT_TRUE(sortAcrossLight(mesh, triangles, kDownLight, lo, hi, room.data() + offset,
                                        bytes, &sorted));
            const unsigned char* begin = room.data() + offset;
            const bool copied = sorted.order == nullptr;
            if (bytes != copy) {
                EXPECT_EQ(copied, bytes == plenty);
            }
            EXPECT_EQ(sorted.mesh.positions, mesh.positions);
            if (copied) {
                ASSERT_GE(reinterpret_cast<const unsigned char*>(sorted.mesh.indices), begin);
                ASSERT_LE(
                    reinterpret_cast<const unsigned char*>(sorted.mesh.indices + 3 * triangles),
                    begin + bytes);
                EXPECT_EQ(sorted.mesh.index_count, static_cast<int32_t>(3 * triangles));
            } else {
                ASSERT_GE(reinterpret_cast<const unsigned char*>(sorted.order), begin);
                ASSERT_LE(reinterpret_cast<const unsigned char*>(sorted.order + triangles),
                          begin + bytes);
                EXPECT_EQ(sorted.mesh.indices, mesh.indices);
            }
            // Every triangle exactly once, its indices unchanged.
            EXPECT_EQ(sortedTriples(sorted, triangles), sortedTriples(unsorted, triangles));
            if (bytes != least && bytes != copy) {
                // Leaves of 8 (where the room holds a grid finer than one cell): a shuffled
                // grid's runs span it, sorted ones stay local.
                EXPECT_LT(meanRunArea(sorted, triangles, 8) * 50,
                          meanRunArea(unsorted, triangles, 8));
            }
        }
    }
}

TEST(LightOrder, RefusesTooLittleRoomWithoutWriting) {
    Rng rng{3};
    const Strip strip = shuffledGrid(8, rng);
    const auto triangles = static_cast<uint32_t>(strip.indices.size() / 3);
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    const float hi[3] = {8.0f, 0.2f, 8.0f};
    const int64_t bytes = lightOrderMinBytes(triangles) - 1;
    std::vector<unsigned char> room(static_cast<size_t>(bytes), 0xEE);
    LightOrder sorted{};
    EXPECT_FALSE(
        sortAcrossLight(strip.view(), triangles, kDownLight, lo, hi, room.data(), bytes, &sorted));
    EXPECT_TRUE(std::all_of(room.begin(), room.end(), [](unsigned char b) { return b == 0xEE; }));
}

TEST(LightOrder, RoomPastPackedStates) {
    // 100,820 triangles take 18-bit fields: a quarter megapixel frees 448 KiB, enough for
    // their order; a 256 x 256 picture does not.
    EXPECT_EQ(roomPastPackedStates(100820, 1024 * 1024), 4 * 1048576 - 1048576 * 18 / 8);
    EXPECT_GE(roomPastPackedStates(100820, 1024 * 1024), lightOrderMinBytes(100820));
    EXPECT_GE(roomPastPackedStates(100820, 512 * 512), lightOrderMinBytes(100820));
    EXPECT_LT(roomPastPackedStates(100820, 256 * 256), lightOrderMinBytes(100820));
    EXPECT_EQ(roomPastPackedStates(1u << 23, 1 << 20), -1);
}

// Shadow rays answered one by one (origins past the batches' limit) set their occluded bits as
// the batches do: a floor far below the eye, seen to near its horizon through a narrow view,
// has its far hit points past 2^24, and a roof as far above shadows them; both have corners
// past the limit, so they are tested as wild triangles.
TEST(LightOrderRender, OriginsPastTheBatchLimitKeepTheirAnswers) {
    mellarin::test::OwnedMesh mesh;
    const float far = 1e10f;
    mesh.addTriangle({-far, -1e5f, 10.0f}, {far, -1e5f, 10.0f}, {0.0f, -1e5f, -far}, {},
                     {0.0f, 1.0f, 0.0f});
    mesh.addTriangle({-far, 1e5f, -1e6f}, {far, 1e5f, -1e6f}, {0.0f, 1e5f, -far}, {},
                     {0.0f, -1.0f, 0.0f});
    // An ordinary triangle in front, so that the batches have tame triangles to stream too.
    mesh.addTriangle({-0.2f, -0.2f, 0.0f}, {0.2f, -0.2f, 0.0f}, {0.0f, 0.1f, 0.0f}, {},
                     {0.0f, 1.0f, 0.0f});
    kel_render_params params = mellarin::test::defaultParams(48, 40);
    params.fov_degrees = 10.0f;
    params.shadows = 1;
    params.light_dir[1] = 1.0f;
    params.light_dir[2] = 0.3f;
    params.background[2] = 0.5f;
    const auto render = [&](mellarin::RenderPlan request, kel_render_stats* stats) {
        return mellarin_test::renderPlanned(mesh.view(), params, request, stats);
    };
    kel_render_stats walk{};
    const std::vector<uint8_t> expected =
        render(mellarin::RenderPlan{mellarin::Renderer::kWalk}, &walk);
    ASSERT_EQ(walk.hit_pixels, params.width * params.height);
    // The floor's rows are shadowed, far ones included.
    ASSERT_GT(walk.shadowed_pixels, walk.hit_pixels / 3);
    const mellarin::RenderSetup setup = mellarin::setupCamera(params, params.width, params.height);
    int32_t past_limit = 0;
    for (int32_t x = 0; x < params.width; ++x) {
        const mellarin::Vec3 d =
            mellarin::primaryDirection(setup, x, params.height / 2, params.width, params.height);
        // Where the ray meets the floor.
        const double t = (-1e5 - static_cast<double>(setup.eye.y)) / static_cast<double>(d.y);
        past_limit += t * std::fabs(static_cast<double>(d.z)) > 2.0e7 ? 1 : 0;
    }
    ASSERT_GT(past_limit, 0) << "no hit point on the floor past the limit";
    for (const auto instructions :
         {mellarin::InstructionSet::kScalar, mellarin::InstructionSet::kAvx2}) {
        if (instructions == mellarin::InstructionSet::kAvx2 && !mellarin::cpuSupportsAvx2Fma()) {
            continue;
        }
        kel_render_stats stats{};
        const mellarin::RenderPlan request{mellarin::Renderer::kTriangleMajor, instructions,
                                           mellarin::ShadowStrategy::kLightOrder};
        EXPECT_EQ(render(request, &stats), expected) << static_cast<int>(instructions);
        EXPECT_EQ(stats.hit_pixels, walk.hit_pixels);
        EXPECT_EQ(stats.shadowed_pixels, walk.shadowed_pixels);
    }
}

}  // namespace
