// A render frame around a stage under test: the picture, the counters and the kernel tables
// of one instruction set, as the render frame would make them for a call.
#pragma once

#include <cstdint>

#include "render/frame.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin_test {

inline mellarin::Frame testFrame(const mellarin::MeshView& mesh, const mellarin::RenderSetup& setup,
                                 uint8_t* rgba, int32_t width, int32_t height,
                                 kel_render_stats* stats,
                                 const mellarin::triangle_major::Kernels& kernels,
                                 mellarin::Rgb8 base_rgb = {}) {
    const bool avx2 = &kernels == &mellarin::triangle_major::avx2Kernels() &&
                      &kernels != &mellarin::triangle_major::scalarKernels();
    return mellarin::Frame{
        &mesh,
        &setup,
        rgba,
        width,
        height,
        base_rgb,
        {},
        stats,
        static_cast<uint32_t>(mesh.index_count / 3),
        avx2 ? &mellarin::ray_lanes::avx2LaneKernels() : &mellarin::ray_lanes::scalarLaneKernels(),
        &kernels};
}

}  // namespace mellarin_test
