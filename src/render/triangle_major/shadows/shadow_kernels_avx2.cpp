// The AVX2 + FMA shadow kernels: shadow_kernels.inl on the AVX2 lane type, reached only
// through avx2Kernels() when the CPU has them.
#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/shared/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define MELLARIN_LANES_AVX2
#include "math/lanes8.h"

namespace mellarin {
namespace triangle_major {
namespace {

#include "render/triangle_major/shadows/shadow_kernels.inl"

}  // namespace

// The shadow...Lanes functions come from the .inl included inside the unnamed namespace, so they
// have internal linkage and cannot clash with the same names that shadow_kernels_scalar.cpp builds
// on its own lane type. These wrappers give them distinct names that other sources can link to.
MELLARIN_LANE_FN uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins,
                                         Vec3 light) {
    return shadowCullLanes(block, origins, light);
}
MELLARIN_LANE_FN uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light) {
    return shadowPrecomputeLanes(block, light);
}
// Here light comes before origins, the reverse of shadowCullAvx2, and the block is writable and
// last.
MELLARIN_LANE_FN uint32_t shadowLoadCullAvx2(const MeshView& mesh, const uint32_t* triangles,
                                             int32_t count, Vec3 light, const Box3& origins,
                                             const ShadowFootprint& footprint, ShadowBlock& block) {
    return shadowLoadCullLanes(mesh, triangles, count, light, origins, footprint, block);
}
// The result is 64 bits wide where the culls return 32; keeping it in a uint32_t would lose the
// upper half.
MELLARIN_LANE_FN uint64_t shadowNearAvx2(const MeshView& mesh, const uint32_t* order,
                                         uint32_t first, int32_t count,
                                         const ShadowFootprint& near) {
    return shadowNearLanes(mesh, order, first, count, near);
}
// Axis order matters: measureLeaf's axes are a, b, the light, then the turn's u and v, and
// gatherLanes reads block.lo and block.hi by those same indices. A leaf's last call can have a
// count below kLanes, such as 4 for the tail of a 12-triangle leaf read eight at a time.
MELLARIN_LANE_FN void shadowPrepassAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first,
                                        int32_t count, const float (&axis)[kPrepassAxes][3],
                                        ShadowPrepassBlock& block) {
    shadowPrepassLanes(mesh, order, first, count, axis, block);
}

}  // namespace triangle_major
}  // namespace mellarin

#else  // not x86: cpuSupportsAvx2Fma() is false, so these are never called.

namespace mellarin {
namespace triangle_major {

// Forwarding to the scalar kernels keeps these names linkable without the .inl or lanes8.h. A
// signature changed in one branch must change in the other.
uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    return shadowCullScalar(block, origins, light);
}
uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light) {
    return shadowPrecomputeScalar(block, light);
}
uint32_t shadowLoadCullAvx2(const MeshView& mesh, const uint32_t* triangles, int32_t count,
                            Vec3 light, const Box3& origins, const ShadowFootprint& footprint,
                            ShadowBlock& block) {
    return shadowLoadCullScalar(mesh, triangles, count, light, origins, footprint, block);
}
uint64_t shadowNearAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                        const ShadowFootprint& near) {
    return shadowNearScalar(mesh, order, first, count, near);
}
// Results come back only through block, passed on by reference.
void shadowPrepassAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                       const float (&axis)[kPrepassAxes][3], ShadowPrepassBlock& block) {
    shadowPrepassScalar(mesh, order, first, count, axis, block);
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
