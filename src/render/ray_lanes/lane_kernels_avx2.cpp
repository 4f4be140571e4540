// The AVX2 + FMA lane kernels: lane_kernels.inl on the AVX2 lane type, reached only through
// avx2LaneKernels() when the CPU has them.
#include <cmath>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"

#if defined(__x86_64__) || defined(__i386__)
#define MELLARIN_LANES_AVX2
#include "math/lanes8.h"

namespace mellarin {
namespace ray_lanes {
namespace {

#include "render/ray_lanes/lane_kernels.inl"

}  // namespace

constexpr LaneKernels kAvx2LaneKernels{closestHitsLanes, anyHitsLanes, takePixelsLanes};

const LaneKernels& avx2LaneKernels() {
    return kAvx2LaneKernels;
}

}  // namespace ray_lanes
}  // namespace mellarin

#else

namespace mellarin {
namespace ray_lanes {

const LaneKernels& avx2LaneKernels() {
    return scalarLaneKernels();
}

}  // namespace ray_lanes
}  // namespace mellarin

#endif
