// Fuzz target for kel_render_mesh_rgba: every argument comes from the input, every array is
// allocated at exactly the size its count claims (so the address sanitizer sees any access
// past it), and after each call the promises of the render call are checked: the size in the
// result, the counters, alpha on every pixel, nothing written past the image or into a
// rejected call's buffer, the inputs unchanged, and the bytes and counters identical to the
// reference walk rendering the same frame (and to the triangle-major renderer with scalar
// kernels).
//
// Input layout, front to back (see FuzzInput for how each value is read):
//   flags byte: bit 0 positions, 1 normals, 2 colours, 3 indices, 4 params, 5 rgba present;
//               bit 6 image size from raw 32-bit values instead of a small range;
//               bit 7 a generated mesh (below) instead of the arrays spelled out
//   spelled out: vertex count (byte % 9), then position, normal and colour counts around
//               3 * vertices, triangle count (byte % 17), then the index count around
//               3 * triangles, the floats of each present attribute array, the index entries
//   generated:  a 32-bit seed, the triangle count (65 + byte % 64), the scale and offset of
//               the positions, the image width (8 + byte % 128); then pseudo-random arrays of
//               exact counts, with indices up to one past the last vertex. Large enough for
//               the parts of an accelerated renderer that only work on many triangles or
//               pixels at a time, while pixels times triangles stays bounded.
//   width, height, eye, target, up, fov, light_dir, ambient, diffuse, base_color, background,
//   shadows (signed byte), then the rgba_size selector
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/render_frame.h"
#include "fuzz/fuzz_input.h"
#include "mellarin_core.h"
#include "support/mesh_fixture.h"
#include "support/render_fixture.h"

namespace {

using mellarin::fuzz::FuzzInput;

constexpr int32_t kMaxFloats = 64;
constexpr int32_t kMaxIndices = 50;
// Images above this many bytes are only ever given a buffer that is too small, so every call
// stays fast and no large allocation is needed; the size checks are still exercised.
constexpr uint64_t kSmallImageBytes = 8192 * 4;
// Generated meshes: pixels times triangles stays below this.
constexpr int64_t kGeneratedWork = 60000;
// Buffers never get more than this; a call that is accepted always needs less.
constexpr int64_t kRgbaAllocationCap = 64 * 1024;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "render fuzzer: %s\n", what);
        std::abort();
    }
}

using mellarin::test::ArrayClaim;
using mellarin::test::OwnedMesh;

// The mesh of one input and the image size a generated mesh chooses (0: the input's).
struct FuzzMesh {
    OwnedMesh mesh;
    int32_t image_width = 0;
    int32_t image_height = 0;
};

// An array of exactly `count` elements, allocated at that size (none when the count is not
// positive), or no array: the call is handed null with the count all the same. The vector is
// built at its final size, so its allocation ends where the array does and the sanitizer
// reports any access past it; an empty array is handed over as null.
template <typename T, typename Fill>
std::vector<T> exactArray(bool present, int32_t count, ArrayClaim* claim, Fill fill) {
    claim->handed_over = present;
    claim->count = count;
    if (!present || count <= 0) {
        return std::vector<T>();
    }
    std::vector<T> array(static_cast<size_t>(count));
    for (T& value : array) {
        value = fill();
    }
    return array;
}

FuzzMesh spelledOutMesh(FuzzInput& in, uint8_t flags) {
    const uint32_t vertex_count = in.byte() % 9u;
    const int32_t natural_floats = static_cast<int32_t>(vertex_count * 3);
    const int32_t position_count = in.count(natural_floats, kMaxFloats);
    const int32_t normal_count = in.count(natural_floats, kMaxFloats);
    const int32_t color_count = in.count(natural_floats, kMaxFloats);
    const int32_t triangle_count = in.byte() % 17;
    const int32_t index_count = in.count(triangle_count * 3, kMaxIndices);
    FuzzMesh result;
    OwnedMesh& mesh = result.mesh;
    const auto number = [&] { return in.number(); };
    mesh.positions = exactArray<float>(flags & 0x01, position_count, &mesh.position_claim, number);
    mesh.normals = exactArray<float>(flags & 0x02, normal_count, &mesh.normal_claim, number);
    mesh.colors = exactArray<float>(flags & 0x04, color_count, &mesh.color_claim, number);
    mesh.indices = exactArray<uint32_t>(flags & 0x08, index_count, &mesh.index_claim,
                                        [&] { return in.index(vertex_count); });
    return result;
}

// xorshift32: a fixed sequence per seed (never zero).
struct Sequence {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float unit() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }  // [-1, 1)
};

FuzzMesh generatedMesh(FuzzInput& in, uint8_t flags) {
    Sequence random{in.u32() | 1u};
    const int32_t triangles = 65 + in.byte() % 64;
    const float scale = in.number();
    const float offset = in.number();
    const int32_t vertices = triangles * 3 / 2 + 1;
    FuzzMesh result;
    result.image_width = 8 + in.byte() % 128;
    const int64_t pixels = kGeneratedWork / triangles;
    result.image_height = static_cast<int32_t>(std::max<int64_t>(1, pixels / result.image_width));
    OwnedMesh& mesh = result.mesh;
    mesh.positions = exactArray<float>(flags & 0x01, vertices * 3, &mesh.position_claim,
                                       [&] { return offset + scale * random.unit(); });
    mesh.normals = exactArray<float>(flags & 0x02, vertices * 3, &mesh.normal_claim,
                                     [&] { return random.unit(); });
    mesh.colors = exactArray<float>(flags & 0x04, vertices * 3, &mesh.color_claim,
                                    [&] { return 0.6f + 0.6f * random.unit(); });
    mesh.indices = exactArray<uint32_t>(flags & 0x08, triangles * 3, &mesh.index_claim, [&] {
        return random.next() % static_cast<uint32_t>(vertices + 1);
    });
    return result;
}

void readFloats(FuzzInput& in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = in.number();
    }
}

kel_render_params readParams(FuzzInput& in, bool raw_size) {
    kel_render_params params;
    std::memset(&params, 0, sizeof params);
    if (raw_size) {
        params.width = in.i32();
        params.height = in.i32();
    } else {
        params.width = static_cast<int32_t>(in.byte() % 32u) - 4;
        params.height = static_cast<int32_t>(in.byte() % 32u) - 4;
    }
    readFloats(in, params.eye, 3);
    readFloats(in, params.target, 3);
    readFloats(in, params.up, 3);
    params.fov_degrees = in.number();
    readFloats(in, params.light_dir, 3);
    params.ambient = in.number();
    params.diffuse = in.number();
    readFloats(in, params.base_color, 3);
    readFloats(in, params.background, 3);
    params.shadows = static_cast<int8_t>(in.byte());
    return params;
}

int64_t saturateToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

// Below, at or above what the image needs, negative, zero or arbitrary.
int32_t readRgbaSize(FuzzInput& in, uint64_t need) {
    const int64_t need_signed =
        need > static_cast<uint64_t>(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(need);
    const uint8_t selector = in.byte();
    int64_t size = 0;
    switch (selector % 6u) {
        case 0:
            size = need_signed;
            break;
        case 1:
            size = need_signed - 1 - in.byte() % 8u;
            break;
        case 2:
            size = need_signed + in.byte() % 16u;
            break;
        case 3:
            size = -1 - static_cast<int64_t>(in.byte());
            break;
        case 4:
            size = 0;
            break;
        default:
            size = in.i32();
            break;
    }
    size = saturateToInt32(size);
    if (need > kSmallImageBytes && size >= 0 && static_cast<uint64_t>(size) >= need) {
        size = static_cast<int64_t>(need) - 1;  // need fits in 32 bits here
    }
    return static_cast<int32_t>(size);
}

// Bytewise, so a NaN equals itself.
template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

uint8_t fillPattern(size_t i) {
    return static_cast<uint8_t>(0xA5u ^ (i * 131u));
}

// The same call through the frame with plan fields asked for: the walk, which every plan must
// match, the triangle-major renderer with its scalar kernels, which the exported call leaves
// out on a CPU with AVX2, and the lane walk, which the exported call takes only where the
// triangle-major renderer declines.
void compareWithPlan(const mellarin::MeshView& mesh, const kel_render_params& params,
                     const kel_render_stats& stats, const uint8_t* rgba, size_t need,
                     mellarin::RenderPlan request, const char* name) {
    std::vector<uint8_t> frame(need);
    const kel_render_stats reference =
        mellarin::renderFrame(mesh, &params, frame.data(), static_cast<int32_t>(need), request);
    for (size_t i = 0; i < need; ++i) {
        if (rgba[i] != frame[i]) {
            const size_t pixel = i / 4;
            std::fprintf(stderr, "first differing pixel (%zu, %zu), channel %zu: %u, %s %u\n",
                         pixel % static_cast<size_t>(stats.width),
                         pixel / static_cast<size_t>(stats.width), i % 4, rgba[i], name, frame[i]);
            check(false, "the exported call and a forced plan differ");
        }
    }
    check(std::memcmp(&reference, &stats, sizeof stats) == 0,
          "the counters differ from a forced plan");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const FuzzMesh input = (flags & 0x80) ? generatedMesh(in, flags) : spelledOutMesh(in, flags);
    const OwnedMesh& mesh = input.mesh;
    const mellarin::MeshView view = mesh.view();
    const bool params_present = flags & 0x10;
    kel_render_params params = readParams(in, flags & 0x40);
    if (input.image_width > 0) {
        params.width = input.image_width;
        params.height = input.image_height;
    }

    const int32_t width = params.width > 1 ? params.width : 1;
    const int32_t height = params.height > 1 ? params.height : 1;
    const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    const int32_t rgba_size = readRgbaSize(in, need);
    const bool rgba_present = flags & 0x20;
    const size_t allocated = static_cast<size_t>(
        rgba_size <= 0 ? 0 : (rgba_size < kRgbaAllocationCap ? rgba_size : kRgbaAllocationCap));
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[allocated]);
    for (size_t i = 0; i < allocated; ++i) {
        rgba[i] = fillPattern(i);
    }

    const OwnedMesh before = mesh;
    const kel_render_params params_before = params;

    const kel_render_stats stats = mellarin::test::renderExported(
        view, params_present ? &params : nullptr, rgba_present ? rgba.get() : nullptr, rgba_size);

    check(sameBytes(mesh.positions, before.positions), "positions were modified");
    check(sameBytes(mesh.normals, before.normals), "normals were modified");
    check(sameBytes(mesh.colors, before.colors), "colours were modified");
    check(sameBytes(mesh.indices, before.indices), "indices were modified");
    check(std::memcmp(&params, &params_before, sizeof params) == 0, "params were modified");

    if (!params_present) {
        check(stats.width == 0 && stats.height == 0 && stats.hit_pixels == 0 &&
                  stats.shadowed_pixels == 0,
              "null params must give an all-zero result");
    } else {
        check(stats.width == width && stats.height == height,
              "result size is not the clamped size");
    }
    const bool accepted = params_present && view.positions != nullptr && view.position_count >= 9 &&
                          view.indices != nullptr && view.index_count >= 3 && rgba_present &&
                          rgba_size >= 0 && static_cast<uint64_t>(rgba_size) >= need;
    if (!accepted) {
        check(stats.hit_pixels == 0 && stats.shadowed_pixels == 0,
              "a rejected call must report zero counters");
        for (size_t i = 0; i < allocated; ++i) {
            check(rgba[i] == fillPattern(i), "a rejected call wrote into the buffer");
        }
        return 0;
    }

    const int64_t pixel_count = static_cast<int64_t>(width) * height;
    check(stats.hit_pixels >= 0 && stats.hit_pixels <= pixel_count,
          "hit_pixels outside 0..pixel count");
    check(stats.shadowed_pixels >= 0 && stats.shadowed_pixels <= stats.hit_pixels,
          "shadowed_pixels outside 0..hit_pixels");
    check(params.shadows != 0 || stats.shadowed_pixels == 0,
          "shadowed pixels counted with shadows off");
    for (size_t i = 3; i < need; i += 4) {
        check(rgba[i] == 255, "a pixel's alpha is not 255");
    }
    for (size_t i = need; i < allocated; ++i) {
        check(rgba[i] == fillPattern(i), "a byte past the image was written");
    }
    using mellarin::InstructionSet;
    using mellarin::Renderer;
    using mellarin::ShadowStrategy;
    const struct {
        mellarin::RenderPlan request;
        const char* name;
    } plans[] = {
        {{Renderer::kWalk}, "reference walk"},
        {{Renderer::kTriangleMajor, InstructionSet::kScalar}, "triangle-major scalar"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLeaves},
         "triangle-major, leaves"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLightOrder},
         "triangle-major, light order"},
        {{Renderer::kTriangleMajor, InstructionSet::kAvx2, ShadowStrategy::kLightRegions},
         "triangle-major, light regions"},
        {{Renderer::kLaneWalk, InstructionSet::kAvx2}, "lane walk"},
    };
    for (const auto& plan : plans) {
        compareWithPlan(view, params, stats, rgba.get(), need, plan.request, plan.name);
    }
    return 0;
}
