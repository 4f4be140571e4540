// The frame of one accepted render call as every stage of a fast renderer sees it: the inputs,
// the picture being painted, the counters, and the kernel tables of the call's instruction set
// (render_plan.h). Made once per call by the render frame; stages read it and never copy its
// fields into bundles of their own.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"

namespace mellarin {
namespace ray_lanes {
struct LaneKernels;
}  // namespace ray_lanes
namespace triangle_major {
struct Kernels;
struct LightOrder;
struct PackedStates;
}  // namespace triangle_major

struct Frame {
    const MeshView* mesh;
    const RenderSetup* setup;  // the camera, light and shading terms, set up once
    uint8_t* rgba;             // width * height * 4 bytes, filled with the background
    int32_t width;
    int32_t height;
    Rgb8 base_rgb;    // the colour of every vertex without one of its own
    Rgb8 background;  // the fill every pixel starts as
    kel_render_stats* stats;
    uint32_t triangles;                      // whole triples in the index list
    const ray_lanes::LaneKernels* lanes;     // the eight-ray kernels (both fast renderers)
    const triangle_major::Kernels* kernels;  // the triangle-major renderer's, else null
    // Where the triangle-major renderer's shadow batches take the triangles from: null for the
    // mesh in index order, else the light order (light_order.h), whose wild list keeps the
    // mesh's numbers. Where the pixel states are packed to make room for that order
    // (packed_states.h), an answered ray sets its pixel's occluded bit and no colour is written.
    const triangle_major::LightOrder* sorted = nullptr;
    const triangle_major::PackedStates* packed = nullptr;
};

}  // namespace mellarin
