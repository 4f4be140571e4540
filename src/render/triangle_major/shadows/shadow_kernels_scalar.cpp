// The portable shadow kernels: shadow_kernels.inl on the lane type of this build (plain arrays,
// or NEON on AArch64, or SIMD128 in a WebAssembly build that enables it).
#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "math/lanes8.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {
namespace {

#include "render/triangle_major/shadows/shadow_kernels.inl"

}  // namespace

uint32_t shadowCullScalar(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    return shadowCullLanes(block, origins, light);
}
uint32_t shadowPrecomputeScalar(ShadowBlock& block, Vec3 light) {
    return shadowPrecomputeLanes(block, light);
}
uint32_t shadowLoadCullScalar(const MeshView& mesh, const uint32_t* triangles, int32_t count,
                              Vec3 light, const Box3& origins, const ShadowFootprint& footprint,
                              ShadowBlock& block) {
    return shadowLoadCullLanes(mesh, triangles, count, light, origins, footprint, block);
}
uint64_t shadowNearScalar(const MeshView& mesh, const uint32_t* order, uint32_t first,
                          int32_t count, const ShadowFootprint& near) {
    return shadowNearLanes(mesh, order, first, count, near);
}
void shadowPrepassScalar(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                         const float (&axis)[kPrepassAxes][3], ShadowPrepassBlock& block) {
    shadowPrepassLanes(mesh, order, first, count, axis, block);
}

}  // namespace triangle_major
}  // namespace mellarin
