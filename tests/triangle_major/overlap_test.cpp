// The output buffer belongs to the call, but a caller may hand one that shares bytes with the
// mesh arrays or the parameter record. The triangle-major renderer keeps working state in the
// buffer, so such a call must go to the walk, whose writes (each pixel once, in order, read
// back by nothing) define the result even then. Each case lays the arrays and the buffer out
// in one arena twice, renders with the exported call in one and with the walk in the other,
// and compares the whole arenas and the counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/render_frame.h"
#include "render/output_overlap.h"

namespace {

constexpr int32_t kSide = 12;
constexpr size_t kImageBytes = kSide * kSide * 4;

// Offsets (bytes, multiples of 4) of each array and of the image in the arena.
struct Layout {
    const char* what;
    size_t positions;
    size_t normals;
    size_t colors;
    size_t indices;
    size_t params;
    size_t image;
    bool overlaps;
};

constexpr size_t kFloats = 9 * 6;  // six triangles' corners
constexpr size_t kIndices = 18;
constexpr size_t kArrayBytes = kFloats * 4;

struct Arena {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0);
    float* floats(size_t offset) { return reinterpret_cast<float*>(bytes.data() + offset); }
};

void fill(Arena& arena, const Layout& l) {
    const float corner[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.4f, 0.0f, 0.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < kFloats; ++i) {
        const float shift = 0.07f * static_cast<float>(i / 9);
        arena.floats(l.positions)[i] = corner[i % 9] + (i % 3 == 2 ? -shift : shift);
        arena.floats(l.normals)[i] = i % 3 == 2 ? 1.0f : 0.1f;
        arena.floats(l.colors)[i] = static_cast<float>(i % 7) / 7.0f;
    }
    uint32_t* indices = reinterpret_cast<uint32_t*>(arena.bytes.data() + l.indices);
    for (uint32_t i = 0; i < kIndices; ++i) indices[i] = i;
    kel_render_params p{};
    p.width = kSide;
    p.height = kSide;
    p.eye[2] = 3.0f;
    p.up[1] = 1.0f;
    p.light_dir[0] = 0.3f;
    p.light_dir[2] = 1.0f;
    p.shadows = 1;
    p.base_color[0] = 0.5f;
    p.background[2] = 1.0f;  // (0, 0, 255, 255): as a float, a NaN
    std::memcpy(arena.bytes.data() + l.params, &p, sizeof(p));
}

kel_render_stats render(Arena& arena, const Layout& l, mellarin::RenderPlan request) {
    uint8_t* base = arena.bytes.data();
    const mellarin::MeshView mesh{arena.floats(l.positions),
                                  static_cast<int32_t>(kFloats),
                                  arena.floats(l.normals),
                                  static_cast<int32_t>(kFloats),
                                  arena.floats(l.colors),
                                  static_cast<int32_t>(kFloats),
                                  reinterpret_cast<const uint32_t*>(base + l.indices),
                                  static_cast<int32_t>(kIndices)};
    const auto* params = reinterpret_cast<const kel_render_params*>(base + l.params);
    return mellarin::renderFrame(mesh, params, base + l.image, static_cast<int32_t>(kImageBytes),
                                 request);
}

TEST(OutputOverlap, OverlappingBuffersGiveTheWalksBytes) {
    const size_t a = 0;
    const size_t n = 1024;
    const size_t c = 2048;
    const size_t i = 3072;
    const size_t p = 3328;
    const size_t free = 4096;
    const Layout layouts[] = {
        {"separate", a, n, c, i, p, free, false},
        {"image right after the positions", a, n, c, i, p, a + kArrayBytes, false},
        {"image ending right at the positions", free, n, c, i, p, free - kImageBytes, false},
        {"image over the positions' tail", a, n, c, i, p, a + kArrayBytes - 8, true},
        {"image over the normals", a, n, c, i, p, n - 100, true},
        {"image over the colours", a, n, c, i, p, c + 16, true},
        {"image over the indices", a, n, c, i, p, i - kImageBytes + 4, true},
        {"image over the parameters", a, n, c, i, p, p + 8, true},
        // The fill turns the overlapped floats into NaN (blue and alpha 255 are their top
        // bytes), so the triangles hit every ray, and every pixel written afterwards changes
        // them again.
        {"positions inside the image", free + kImageBytes / 2, n, c, i, p, free, true},
        {"normals inside the image", a, free + kImageBytes / 2, c, i, p, free, true},
    };
    for (const Layout& l : layouts) {
        Arena fast;
        Arena walk;
        fill(fast, l);
        fill(walk, l);
        const mellarin::MeshView mesh{
            fast.floats(l.positions),
            static_cast<int32_t>(kFloats),
            fast.floats(l.normals),
            static_cast<int32_t>(kFloats),
            fast.floats(l.colors),
            static_cast<int32_t>(kFloats),
            reinterpret_cast<const uint32_t*>(fast.bytes.data() + l.indices),
            static_cast<int32_t>(kIndices)};
        const auto* params =
            reinterpret_cast<const kel_render_params*>(fast.bytes.data() + l.params);
        EXPECT_EQ(mellarin::outputOverlapsInputs(mesh, *params, fast.bytes.data() + l.image, kSide,
                                                 kSide),
                  l.overlaps)
            << l.what;
        const kel_render_stats got = render(fast, l, mellarin::RenderPlan{});
        const kel_render_stats want =
            render(walk, l, mellarin::RenderPlan{mellarin::Renderer::kWalk});
        EXPECT_EQ(got.hit_pixels, want.hit_pixels) << l.what;
        EXPECT_EQ(got.shadowed_pixels, want.shadowed_pixels) << l.what;
        EXPECT_TRUE(fast.bytes == walk.bytes) << l.what;
        if (l.image + kImageBytes <= l.params || l.image >= l.params + sizeof(kel_render_params)) {
            EXPECT_GT(want.hit_pixels, 0) << l.what;  // (a fill over the camera may hide all)
        }
    }
}

}  // namespace
