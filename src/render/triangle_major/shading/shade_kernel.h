// The shading of up to eight held pixels at once: for each, the hit that intersectTriangle
// rebuilds for its holder along the pixel's primary ray, lit by lightHit, and both colours the
// shadow query may choose between. One form per instruction set, reached through the kernel
// table (kernels.h); every form gives the bytes and bits of the walk's functions.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/triangle_major/shadows/shadow_kernels.h"

namespace mellarin {
namespace triangle_major {

// Lanes [0, n) of one group: the pixels and their holders, filled in by the caller; the rest
// written by the kernel. Lanes at and beyond n are neither read nor meaningful.
struct ShadeGroup {
    int32_t x[triangle_major::kLanes];
    int32_t y[triangle_major::kLanes];
    uint32_t triangle[triangle_major::kLanes];
    // lightHit's shadow_origin: the offset origin where a shadow ray is cast, else the hit point.
    float origin_x[triangle_major::kLanes];
    float origin_y[triangle_major::kLanes];
    float origin_z[triangle_major::kLanes];
    Rgb8 lit[triangle_major::kLanes];   // litColor(..., occluded = false)
    Rgb8 dark[triangle_major::kLanes];  // litColor(..., occluded = true)
};

// Shades lanes [0, n) of the group, 1 <= n <= 8; bit i of the result is lightHit's
// needs_shadow_ray for lane i. Reads the frame's mesh, camera and base colour, never its
// output buffer.
using ShadeGroupFn = uint32_t (*)(const Frame& frame, ShadeGroup& group, int32_t n);

uint32_t shadeGroupScalar(const Frame& frame, ShadeGroup& group, int32_t n);
// Only on x86, and only when the CPU runs AVX2 and FMA.
uint32_t shadeGroupAvx2(const Frame& frame, ShadeGroup& group, int32_t n);

}  // namespace triangle_major
}  // namespace mellarin
