// The exported render call and its frame: size clamp, validation, background fill, the call's
// plan (render/render_plan.h), result.
#include "api/render_frame.h"

#include <cstring>

#include "math/color.h"
#include "math/pixel.h"
#include "math/scalar.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/lane_walk/renderer_lane_walk.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/walk/renderer_walk.h"

namespace mellarin {
namespace {

// Every pixel of the picture set to the background with alpha 255, the bytes writePixel
// writes, sixteen pixels per copy. Called, not inlined, so that its pattern takes stack only
// while it runs.
__attribute__((noinline)) void fillBackground(uint8_t* rgba, int64_t pixels, Rgb8 background) {
    constexpr int64_t kPatternPixels = 16;
    constexpr int64_t kPatternBytes = 4 * kPatternPixels;
    uint8_t pattern[kPatternBytes];
    for (int64_t i = 0; i < kPatternPixels; ++i) {
        pattern[4 * i] = background.r;
        pattern[4 * i + 1] = background.g;
        pattern[4 * i + 2] = background.b;
        pattern[4 * i + 3] = 255;
    }
    const int64_t bytes = 4 * pixels;
    int64_t at = 0;
    for (; at + kPatternBytes <= bytes; at += kPatternBytes) {
        std::memcpy(rgba + at, pattern, kPatternBytes);
    }
    std::memcpy(rgba + at, pattern, static_cast<size_t>(bytes - at));
}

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

// Paints the hit pixels of an accepted call over the background by the call's plan. The
// camera is set up here, after the fill and before the first ray.
void renderAccepted(const MeshView& mesh, const kel_render_params& params, uint8_t* rgba,
                    int32_t width, int32_t height, Rgb8 base_rgb, kel_render_stats* stats,
                    RenderPlan request) {
    const RenderSetup setup = setupCamera(params, width, height);
    const RenderPlan plan = planRender(mesh, params, rgba, width, height, setup, request);
    if (plan.renderer == Renderer::kWalk) {
        renderWalk(mesh, setup, rgba, width, height, base_rgb, stats);
        return;
    }
    const bool avx2 = plan.instructions == InstructionSet::kAvx2;
    Frame frame{&mesh,
                &setup,
                rgba,
                width,
                height,
                base_rgb,
                rgb8FromFloats(params.background),
                stats,
                static_cast<uint32_t>(mesh.index_count / 3),
                avx2 ? &ray_lanes::avx2LaneKernels() : &ray_lanes::scalarLaneKernels(),
                nullptr};
    if (plan.renderer == Renderer::kLaneWalk) {
        renderLaneWalk(frame);
        return;
    }
    frame.kernels = avx2 ? &triangle_major::avx2Kernels() : &triangle_major::scalarKernels();
    triangle_major::renderTriangleMajor(frame, plan.shadows);
}

}  // namespace

kel_render_stats renderFrame(const MeshView& mesh, const kel_render_params* params, uint8_t* rgba,
                             int32_t rgba_size, RenderPlan request) {
    kel_render_stats stats{};
    if (params == nullptr) {
        return stats;
    }
    const int32_t width = maxOf(1, params->width);
    const int32_t height = maxOf(1, params->height);
    stats.width = width;
    stats.height = height;

    const uint64_t required = requiredBufferBytes(width, height);
    if (mesh.positions == nullptr || mesh.position_count < 9 || mesh.indices == nullptr ||
        mesh.index_count < 3 || rgba == nullptr || !bufferLargeEnough(rgba_size, required)) {
        return stats;
    }

    const Rgb8 base_rgb = rgb8FromFloats(params->base_color);
    const Rgb8 background = rgb8FromFloats(params->background);
    fillBackground(rgba, static_cast<int64_t>(width) * height, background);
    renderAccepted(mesh, *params, rgba, width, height, base_rgb, &stats, request);
    return stats;
}

}  // namespace mellarin

extern "C" KEL_API kel_render_stats kel_render_mesh_rgba(
    const float* positions, int32_t position_count, const float* normals, int32_t normal_count,
    const float* colors, int32_t color_count, const uint32_t* indices, int32_t index_count,
    const kel_render_params* params, uint8_t* rgba, int32_t rgba_size) {
    const mellarin::MeshView mesh{positions, position_count, normals, normal_count,
                                  colors,    color_count,    indices, index_count};
    return mellarin::renderFrame(mesh, params, rgba, rgba_size);
}
