// The box of the corners that visibility hands to the shadow stage. The shadow bounds take
// their slack from its magnitude, so a box that misses a corner makes the slack too small, and
// only a rare rounding case would then show a wrong cull: whole renders do not guard it. Here
// the renderer's own step (coverTrianglesWithBox) runs on small meshes, with both kernel
// tables, and its box must be, bit for bit and with the signs of its zeros, what one plain pass
// over the corners of every triangle without a wild corner gives (triangle by triangle, corner
// by corner, minOf and maxOf from kMaxCoordinate inwards): for every triangle count of one to
// nine (every count of lanes in the last batch) with the extreme corner in each triangle, corner,
// axis and direction; for zeros of both signs; and for vertices and indices that no triangle
// uses, which must not count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"
#include "math/scalar.h"
#include "render/camera.h"
#include "render/cpu_features.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/visibility/footprint.h"
#include "support/random.h"
#include "triangle_major/test_frame.h"

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

constexpr int32_t kSide = 16;

struct TestMesh {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    MeshView view() const {
        MeshView m{};
        m.positions = positions.data();
        m.position_count = static_cast<int32_t>(positions.size());
        m.indices = indices.data();
        m.index_count = static_cast<int32_t>(indices.size());
        return m;
    }
};

// The plain pass: every whole index triple, its corners read as the walk reads them, the
// triangles with a corner beyond kMaxCoordinate (or not finite) left out.
CornerBox plainBox(const MeshView& mesh) {
    CornerBox box;
    for (int32_t i = 0; i < 3; ++i) {
        box.lo[i] = kMaxCoordinate;
        box.hi[i] = -kMaxCoordinate;
    }
    for (int32_t k = 0; k + 2 < mesh.index_count; k += 3) {
        Vec3 c[3];
        bool wild = false;
        for (int32_t j = 0; j < 3; ++j) {
            c[j] = readVec3(mesh.positions, mesh.position_count, mesh.indices[k + j],
                            kDefaultPosition);
            wild = wild || !vecWithinMagnitude(c[j], kMaxCoordinate);
        }
        if (wild) continue;
        for (const Vec3& p : c) {
            const float v[3] = {p.x, p.y, p.z};
            for (int32_t i = 0; i < 3; ++i) {
                box.lo[i] = minOf(box.lo[i], v[i]);
                box.hi[i] = maxOf(box.hi[i], v[i]);
            }
        }
    }
    return box;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Where two boxes differ, bit for bit ("" when they do not).
std::string boxDifference(const CornerBox& got, const CornerBox& want) {
    std::string out;
    const char* names[3] = {"x", "y", "z"};
    for (int32_t i = 0; i < 3; ++i) {
        char line[160];
        if (bitsOf(got.lo[i]) != bitsOf(want.lo[i])) {
            std::snprintf(line, sizeof line, " lo.%s %g (0x%08x), want %g (0x%08x);", names[i],
                          static_cast<double>(got.lo[i]), bitsOf(got.lo[i]),
                          static_cast<double>(want.lo[i]), bitsOf(want.lo[i]));
            out += line;
        }
        if (bitsOf(got.hi[i]) != bitsOf(want.hi[i])) {
            std::snprintf(line, sizeof line, " hi.%s %g (0x%08x), want %g (0x%08x);", names[i],
                          static_cast<double>(got.hi[i]), bitsOf(got.hi[i]),
                          static_cast<double>(want.hi[i]), bitsOf(want.hi[i]));
            out += line;
        }
    }
    return out;
}

struct Table {
    const Kernels* kernels;
    const char* name;
};

std::vector<Table> tables() {
    std::vector<Table> t{{&scalarKernels(), "scalar"}};
    if (cpuSupportsAvx2Fma()) t.push_back({&avx2Kernels(), "avx2"});
    return t;
}

// The renderer's box for the mesh: visibility of a small picture with shadows on, as
// renderTriangleMajor runs it, from a background-filled buffer.
CornerBox rendererBox(const MeshView& mesh, const Kernels& kernels, uint32_t* wild_count_out) {
    kel_render_params params{};
    params.width = kSide;
    params.height = kSide;
    params.eye[2] = 5.0f;
    params.up[1] = 1.0f;
    params.fov_degrees = 45.0f;
    params.light_dir[0] = 0.3f;
    params.light_dir[1] = 1.0f;
    params.light_dir[2] = 0.5f;
    params.shadows = 1;
    const RenderSetup setup = setupCamera(params, kSide, kSide);
    ScreenFrame screen;
    EXPECT_TRUE(makeScreenFrame(setup, kSide, kSide, &screen));
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4, 0);
    for (size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 0xFF;  // the background's state
    kel_render_stats stats{};
    const Frame frame =
        mellarin_test::testFrame(mesh, setup, rgba.data(), kSide, kSide, &stats, kernels);
    uint32_t wild[kMaxWildTriangles];
    int32_t wild_count = -1;
    // Filled with a value no step writes, so that a coordinate left unwritten shows.
    CornerBox box;
    for (int32_t i = 0; i < 3; ++i) {
        box.lo[i] = std::numeric_limits<float>::quiet_NaN();
        box.hi[i] = std::numeric_limits<float>::quiet_NaN();
    }
    coverTrianglesWithBox(frame, screen, wild, &wild_count, &box);
    if (wild_count_out != nullptr) *wild_count_out = static_cast<uint32_t>(wild_count);
    return box;
}

// Every count of triangles from one to nine (the last batch with each number of lanes), one
// corner pushed far out along one axis in one direction while the others stay near the
// middle of the picture, in every triangle, corner, axis and direction. The pushed coordinate
// must bound the box: a lane, a corner, an axis or a last partial batch left out misses it.
TEST(CornerBox, TheFarCornerBoundsTheBoxWhereverItIs) {
    mellarin::test::Rng rng{0xb0c5};
    for (const Table& table : tables()) {
        for (int32_t n = 1; n <= 9; ++n) {
            for (int32_t t = 0; t < n; ++t) {
                for (int32_t corner = 0; corner < 3; ++corner) {
                    for (int32_t axis = 0; axis < 3; ++axis) {
                        for (const float far : {-40.0f, 40.0f}) {
                            TestMesh m;
                            for (int32_t v = 0; v < 3 * n; ++v) {
                                for (int32_t i = 0; i < 3; ++i) {
                                    m.positions.push_back(rng.uniform(-1.0f, 1.0f));
                                }
                            }
                            // The vertices in an order of their own, so that a corner is not
                            // found at its triangle's place in the positions.
                            for (int32_t k = 0; k < 3 * n; ++k) {
                                m.indices.push_back(static_cast<uint32_t>((k * 11 + 2) % (3 * n)));
                            }
                            const uint32_t vertex = m.indices[static_cast<size_t>(3 * t + corner)];
                            m.positions[3 * size_t{vertex} + static_cast<size_t>(axis)] = far;
                            const MeshView mesh = m.view();
                            const CornerBox want = plainBox(mesh);
                            ASSERT_EQ(far < 0 ? want.lo[axis] : want.hi[axis], far);
                            uint32_t wild_count = 1;
                            const CornerBox got = rendererBox(mesh, *table.kernels, &wild_count);
                            EXPECT_EQ(wild_count, 0u);
                            EXPECT_EQ(boxDifference(got, want), "")
                                << table.name << ": " << n << " triangles, triangle " << t
                                << " corner " << corner << " axis " << axis << " at " << far;
                        }
                    }
                }
            }
        }
    }
}

// Zeros of both signs: where the box's bound is zero, its sign is that of the first zero the
// pass meets, so the corners must be taken triangle by triangle and corner by corner. Each
// axis draws from values that make zero one bound of the box: {+0, -0, 0.5} its low bound,
// {+0, -0, -0.5} its high one, {+0, -0} both.
TEST(CornerBox, ZerosKeepTheSignOfTheFirstOneMet) {
    mellarin::test::Rng rng{0x2e70};
    const float zero_low[] = {0.0f, -0.0f, 0.5f};
    const float zero_high[] = {0.0f, -0.0f, -0.5f};
    const float zeros[] = {0.0f, -0.0f};
    for (const Table& table : tables()) {
        for (int32_t n = 1; n <= 9; ++n) {
            for (int32_t round = 0; round < 24; ++round) {
                const int32_t low_axis = round % 3;
                const int32_t high_axis = (round + 1 + round / 3 % 2) % 3;
                TestMesh m;
                for (int32_t v = 0; v < 3 * n; ++v) {
                    for (int32_t i = 0; i < 3; ++i) {
                        float value;
                        if (i == low_axis) {
                            value = rng.pick(zero_low);
                        } else if (i == high_axis) {
                            value = rng.pick(zero_high);
                        } else if (round % 2 == 0) {
                            value = rng.pick(zeros);
                        } else {
                            value = rng.uniform(-1.0f, 1.0f);
                        }
                        m.positions.push_back(value);
                    }
                    m.indices.push_back(static_cast<uint32_t>(v));
                }
                const MeshView mesh = m.view();
                const CornerBox want = plainBox(mesh);
                const CornerBox got = rendererBox(mesh, *table.kernels, nullptr);
                EXPECT_EQ(boxDifference(got, want), "")
                    << table.name << ": " << n << " triangles, round " << round;
            }
        }
    }
}

// Meshes where something no triangle takes is far out: it must not count. The corners the walk
// reads as (0, 0, 0) (an index past the positions, or at a last triple cut short) do count, and
// so do triangles that no primary ray meets: they still cast shadows.
struct UnusedCase {
    const char* name;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    CornerBox want;
    uint32_t wild_count;
};

TEST(CornerBox, WhatNoTriangleUsesLeavesTheBoxAlone) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Three triangles within [1, 3] x [-2, -1] x [0.5, 1], over vertices 0 .. 8 (5 .. 8 far out
    // where a case says so).
    const std::vector<float> near = {1.0f,  -1.0f, 0.5f,   2.0f, -2.0f, 1.0f,   3.0f, -1.5f,
                                     0.75f, 1.5f,  -1.25f, 0.6f, 2.5f,  -1.75f, 0.9f};
    auto with = [&](std::initializer_list<float> extra) {
        std::vector<float> p = near;
        p.insert(p.end(), extra);
        return p;
    };
    const std::vector<uint32_t> used = {0, 1, 2, 2, 3, 4, 4, 1, 0};
    auto plus = [&](std::initializer_list<uint32_t> extra) {
        std::vector<uint32_t> i = used;
        i.insert(i.end(), extra);
        return i;
    };
    const CornerBox near_box{{1.0f, -2.0f, 0.5f}, {3.0f, -1.0f, 1.0f}};
    const CornerBox with_origin{{0.0f, -2.0f, 0.0f}, {3.0f, 0.0f, 1.0f}};
    const UnusedCase cases[] = {
        {"far vertices that no index names", with({-50.0f, 60.0f, -70.0f, 80.0f, -90.0f, 99.0f}),
         used, near_box, 0},
        {"an index triple cut short names a far vertex",
         with({-50.0f, 60.0f, -70.0f, 80.0f, -90.0f, 99.0f}), plus({5, 6}), near_box, 0},
        {"a wild vertex that no index names", with({1e30f, -inf, nan}), used, near_box, 0},
        {"a wild triangle's tame corners are far out",
         with({-50.0f, 60.0f, -70.0f, 80.0f, -90.0f, 99.0f, 1e30f, 0.0f, 0.0f}), plus({5, 6, 7}),
         near_box, 1},
        {"triangles of no area, which no ray meets, count",
         {1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 0.75f, 3.0f, -3.0f, 1.0f, 1.5f, -1.5f, 0.625f, 2.5f,
          -2.5f, 0.875f},
         used,
         CornerBox{{1.0f, -3.0f, 0.5f}, {3.0f, -1.0f, 1.0f}},
         0},
        {"an index past the positions reads the origin", near, plus({0, 1, 100}), with_origin, 0},
        {"an index at a last triple cut short reads the origin", with({-50.0f, 60.0f}),
         plus({0, 1, 5}), with_origin, 0},
    };
    for (const Table& table : tables()) {
        for (const UnusedCase& c : cases) {
            TestMesh m{c.positions, c.indices};
            const MeshView mesh = m.view();
            EXPECT_EQ(boxDifference(plainBox(mesh), c.want), "") << "the plain pass: " << c.name;
            uint32_t wild_count = 0;
            const CornerBox got = rendererBox(mesh, *table.kernels, &wild_count);
            EXPECT_EQ(boxDifference(got, c.want), "") << table.name << ": " << c.name;
            EXPECT_EQ(wild_count, c.wild_count) << table.name << ": " << c.name;
        }
    }
}

}  // namespace
