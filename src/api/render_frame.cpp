// The exported render call and its frame: size clamp, validation, background fill, choice of
// the render path, result. The triangle-major renderer gives the walk's bytes for every input
// it takes; a call outside its limits (see triangleMajorApplies) is rendered by the lane walk,
// which gives them for every input, and a call whose output buffer overlaps its inputs by the
// walk itself (there a pixel's write may change what a later ray reads).
#include "api/render_frame.h"

#include "math/color.h"
#include "math/pixel.h"
#include "math/scalar.h"
#include "render/accel_kernels.h"
#include "render/camera.h"
#include "render/lane_walk/renderer_lane_walk.h"
#include "render/triangle_major/output_overlap.h"
#include "render/triangle_major/renderer_triangle_major.h"
#include "render/walk/renderer_walk.h"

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

// The kernel tables of a call: AVX2 only when asked for (or chosen automatically) and this
// CPU runs it. The CPU is asked once per call, for both renderers (the answer costs a few
// microseconds under a hypervisor, as much as a small picture takes to render).
struct KernelChoice {
    const triangle_major::Kernels* triangle_major;
    const lane_walk::LaneKernels* lane_walk;
};

KernelChoice kernelsFor(RenderPath path) {
    const bool scalar_asked = path == RenderPath::kTriangleMajorScalar ||
                              path == RenderPath::kTriangleMajorLeavesScalar ||
                              path == RenderPath::kTriangleMajorLightOrderScalar ||
                              path == RenderPath::kLaneWalkScalar;
    if (!scalar_asked && accel::cpuSupportsAvx2Fma()) {
        return KernelChoice{&triangle_major::avx2Kernels(), &lane_walk::avx2LaneKernels()};
    }
    return KernelChoice{&triangle_major::scalarKernels(), &lane_walk::scalarLaneKernels()};
}

bool triesTriangleMajor(RenderPath path) {
    return path == RenderPath::kAutomatic || path == RenderPath::kTriangleMajorScalar ||
           path == RenderPath::kTriangleMajorAvx2 ||
           path == RenderPath::kTriangleMajorLeavesScalar ||
           path == RenderPath::kTriangleMajorLeavesAvx2 ||
           path == RenderPath::kTriangleMajorLightOrderScalar ||
           path == RenderPath::kTriangleMajorLightOrderAvx2;
}

triangle_major::ShadowPlan shadowPlanFor(RenderPath path) {
    if (path == RenderPath::kTriangleMajorLeavesScalar ||
        path == RenderPath::kTriangleMajorLeavesAvx2) {
        return triangle_major::ShadowPlan::kLeavesAlways;
    }
    if (path == RenderPath::kTriangleMajorLightOrderScalar ||
        path == RenderPath::kTriangleMajorLightOrderAvx2) {
        return triangle_major::ShadowPlan::kLightOrderAlways;
    }
    return triangle_major::ShadowPlan::kChosen;
}

// Paints the hit pixels of an accepted call over the background with the chosen path. The
// camera is set up here, after the fill and before the first ray.
void renderAccepted(const MeshView& mesh, const kel_render_params& params, uint8_t* rgba,
                    int32_t width, int32_t height, Rgb8 base_rgb, kel_render_stats* stats,
                    RenderPath path) {
    const RenderSetup setup = setupCamera(params, width, height);
    if (path == RenderPath::kWalk ||
        triangle_major::outputOverlapsInputs(mesh, params, rgba, width, height)) {
        renderWalk(mesh, setup, rgba, width, height, base_rgb, stats);
        return;
    }
    const KernelChoice kernels = kernelsFor(path);
    if (triesTriangleMajor(path) &&
        triangle_major::renderTriangleMajor(mesh, setup, rgba, width, height, base_rgb,
                                            rgb8FromFloats(params.background), stats,
                                            *kernels.triangle_major, shadowPlanFor(path))) {
        return;
    }
    renderLaneWalk(mesh, setup, rgba, width, height, base_rgb, stats, *kernels.lane_walk);
}

}  // namespace

kel_render_stats renderFrame(const MeshView& mesh, const kel_render_params* params, uint8_t* rgba,
                             int32_t rgba_size, RenderPath path) {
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
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            writePixel(rgba, width, x, y, background);
        }
    }
    renderAccepted(mesh, *params, rgba, width, height, base_rgb, &stats, path);
    return stats;
}

}  // namespace mellarin

extern "C" KEL_API kel_render_stats kel_render_mesh_rgba(
    const float* positions, int32_t position_count, const float* normals, int32_t normal_count,
    const float* colors, int32_t color_count, const uint32_t* indices, int32_t index_count,
    const kel_render_params* params, uint8_t* rgba, int32_t rgba_size) {
    const mellarin::MeshView mesh{positions, position_count, normals, normal_count,
                                  colors,    color_count,    indices, index_count};
    return mellarin::renderFrame(mesh, params, rgba, rgba_size, mellarin::RenderPath::kAutomatic);
}
