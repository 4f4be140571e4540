// The AVX2 + FMA shading kernel: shade_kernel.inl on the AVX2 lane type, reached only through
// avx2Kernels() when the CPU has them.
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/shading.h"
#include "render/triangle_major/shading/shade_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#define MELLARIN_LANES_AVX2
#include "math/lanes8.h"

namespace mellarin {
namespace triangle_major {
namespace {

#include "render/triangle_major/shading/shade_kernel.inl"

}  // namespace

MELLARIN_LANE_FN uint32_t shadeGroupAvx2(const Frame& frame, ShadeGroup& group, int32_t n) {
    return shadeGroupLanes(frame, group, n);
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
