// The portable shading kernel: shade_kernel.inl on the lane type of this build (plain arrays,
// or NEON on AArch64, or SIMD128 in a WebAssembly build that enables it).
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "math/lanes8.h"
#include "render/shading.h"
#include "render/triangle_major/shading/shade_kernel.h"

namespace mellarin {
namespace triangle_major {
namespace {

#include "render/triangle_major/shading/shade_kernel.inl"

}  // namespace

uint32_t shadeGroupScalar(const Frame& frame, ShadeGroup& group, int32_t n) {
    return shadeGroupLanes(frame, group, n);
}

}  // namespace triangle_major
}  // namespace mellarin
