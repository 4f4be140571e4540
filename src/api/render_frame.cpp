// The exported render call: size clamp, validation, background fill, hand-over, result.
#include "math/color.h"
#include "math/pixel.h"
#include "math/scalar.h"
#include "mellarin_core.h"
#include "render/renderer.h"

namespace mellarin {
namespace {

// width * height * 4 in exact arithmetic. Both factors are clamped to [1, 2^31 - 1], so the
// product is below 2^64 and fits an unsigned 64-bit value without wrapping.
uint64_t requiredBufferBytes(int32_t width, int32_t height) {
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
}

bool bufferLargeEnough(int32_t rgba_size, uint64_t required) {
    if (rgba_size < 0) {
        return false;
    }
    return static_cast<uint64_t>(rgba_size) >= required;
}

}  // namespace
}  // namespace mellarin

extern "C" KEL_API kel_render_stats kel_render_mesh_rgba(
    const float* positions, int32_t position_count, const float* normals, int32_t normal_count,
    const float* colors, int32_t color_count, const uint32_t* indices, int32_t index_count,
    const kel_render_params* params, uint8_t* rgba, int32_t rgba_size) {
    using namespace mellarin;
    kel_render_stats stats{};
    if (params == nullptr) {
        return stats;
    }
    const int32_t width = maxOf(1, params->width);
    const int32_t height = maxOf(1, params->height);
    stats.width = width;
    stats.height = height;

    const uint64_t required = requiredBufferBytes(width, height);
    if (positions == nullptr || position_count < 9 || indices == nullptr || index_count < 3 ||
        rgba == nullptr || !bufferLargeEnough(rgba_size, required)) {
        return stats;
    }

    const Rgb8 base_rgb = rgb8FromFloats(params->base_color);
    const Rgb8 background = rgb8FromFloats(params->background);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            writePixel(rgba, width, x, y, background);
        }
    }
    renderMesh(positions, position_count, normals, normal_count, colors, color_count, indices,
               index_count, *params, rgba, width, height, base_rgb, &stats);
    return stats;
}
