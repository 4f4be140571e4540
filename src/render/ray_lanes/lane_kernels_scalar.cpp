// The portable lane kernels: lane_kernels.inl on the lane type of this build (plain arrays, or
// NEON on AArch64, or SIMD128 in a WebAssembly build that enables it).
#include <cmath>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "math/lanes8.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"

namespace mellarin {
namespace ray_lanes {
namespace {

#include "render/ray_lanes/lane_kernels.inl"

}  // namespace

constexpr LaneKernels kScalarLaneKernels{closestHitsLanes, anyHitsLanes, takePixelsLanes};

const LaneKernels& scalarLaneKernels() {
    return kScalarLaneKernels;
}

}  // namespace ray_lanes
}  // namespace mellarin
