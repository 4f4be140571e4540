// The interval cull and the loading of shadow-ray triangles, in a portable scalar form and an
// AVX2 + FMA form. Both give the same answers bit for bit: the culls are conservative
// enclosures of the intersection test's own float operations (interval_cull.inl), and the
// loading performs, in every lane, the walk's own operations.
#pragma once

#include <cstdint>

#include "geometry/magnitude_limits.h"
#include "geometry/mesh_view.h"
#include "math/vec3.h"

namespace mellarin {
namespace triangle_major {

constexpr int32_t kLanes = 8;

// An axis-aligned box enclosing a set of shadow-ray origins: lo[i] <= every origin's
// component i <= hi[i].
struct Box3 {
    float lo[3];
    float hi[3];
};

// A set of origins in light space for the footprint cull of shadowLoadCull: the light-space
// axes rounded to float, and the origins' extents across the light (lo, hi) and their lowest
// reach back along it (along_lo), each already widened as the caller proves enough for the
// triangles it loads and for the float evaluation of their corners' light-space coordinates
// (within 3e-7 |p|_1 of the exact ones for any order of evaluation, fused or not). A lane is
// kept when the extents of its corners' computed coordinates meet [lo, hi] on both axes across
// the light and its highest along the light is at least along_lo.
struct ShadowFootprint {
    float axis[3][3];
    float lo[2];
    float hi[2];
    float along_lo;
};

// Up to eight consecutive triangles for the shadow pre-pass: their corners (read as the walk
// reads them), the lanes whose nine coordinates all lie within kMaxCoordinate, and over the
// three corners the extents of five coordinates axis[k] . p, computed in float (for a unit
// axis rounded to float, within 3e-7 |p|_1 of the exact double axis's, whatever the order of
// evaluation, fused or not).
constexpr int32_t kPrepassAxes = 5;
struct ShadowPrepassBlock {
    float p[3][3][kLanes];  // corner, component, lane
    float lo[kPrepassAxes][kLanes];
    float hi[kPrepassAxes][kLanes];
    uint32_t tame;
    // Over the tame lanes and the first three axes, the largest hi - lo computed in float (0
    // for none).
    float spread;
};

// Eight triangles for shadow rays. All shadow rays share the light direction, so pvec =
// cross(light, edge2), det = dot(edge1, pvec) and inv_det = 1 / det are per triangle.
struct ShadowBlock {
    float p0[3][kLanes];
    float p1[3][kLanes];
    float p2[3][kLanes];
    float e1[3][kLanes];
    float e2[3][kLanes];
    float pv[3][kLanes];
    float inv_det[kLanes];
    // The footprint cull's computed extents of the corners' light-space coordinates: lowest and
    // highest across the light (a, b), and highest along it.
    float across_lo[2][kLanes];
    float across_hi[2][kLanes];
    float along_hi[kLanes];
    uint32_t index[kLanes];  // triangle number k (entries 3k .. 3k + 2 of the index list)
    int32_t count;           // lanes in use, from lane 0
};

// What the cell kernel (ShadowCellsFn) asks of a loaded block's lanes. A batch's grid has
// top + 1 cells on each axis across the light, cell i on axis a covering the rays whose across_a
// is in [a0 + i / inv_a, a0 + (i + 1) / inv_a) (likewise b); a1 and b1 are its rays' highest
// across the light and along_lo the window's lowest along it, `window` the window's first and
// last cells on axis a, then on axis b. Every lane's footprint is widened by `widen` across the
// light and along it, and by `behind` more along it.
struct ShadowCellQuery {
    double a0;
    double b0;
    double inv_a;
    double inv_b;
    double a1;
    double b1;
    double along_lo;
    double widen;
    double behind;
    double top;
    double window[4];
};

// A lane's cells as the cell kernel gives them: the first and last of the window's cells on each
// axis that its widened footprint reaches, a byte each (first a, last a, first b, last b from the
// low byte up). On axis a the first is max(floor((lo - a0) * inv_a) clamped to [0, top], NaN to
// 0, window first) and the last min(the same of hi, window last) (likewise b): a first above
// the last when the footprint misses the window's cells.
constexpr int32_t shadowCellField(int32_t cells, int32_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(cells) >> (8 * k) & 0xFFu);
}

// Both instruction sets' kernels (shadow_kernels.inl on each lane type); the AVX2 ones only
// when cpuSupportsAvx2Fma().
//
// Bit j of the result is set when some shadow ray along `light` with an origin in `origins`
// may be accepted by the triangle in lane j with t < kShadowMaxT; a clear bit proves that none
// is. Lanes at and beyond block.count are clear.
uint32_t shadowCullScalar(const ShadowBlock& block, const Box3& origins, Vec3 light);
uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light);
// Fills e1, e2, pv and inv_det of lanes [0, block.count) from their positions and the light;
// returns the mask of lanes whose |det| >= 1e-7 (all other lanes are missed by every shadow
// ray, since det is the same for all of them).
uint32_t shadowPrecomputeScalar(ShadowBlock& block, Vec3 light);
uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light);
// For the count <= kLanes triangles numbered in triangles[0 .. count) (corners read as the
// walk reads them: a corner whose triple is not wholly inside the positions is (0, 0, 0)):
// the mask that loading them, shadowPrecompute (alive lanes) and shadowCull would give
// together, less the lanes the footprint cull drops (which runs first), computed in registers;
// the block is written out (as those kernels would fill it) only when the mask is not empty.
uint32_t shadowLoadCullScalar(const MeshView& mesh, const uint32_t* triangles, int32_t count,
                              Vec3 light, const Box3& origins, const ShadowFootprint& footprint,
                              ShadowBlock& block);
uint32_t shadowLoadCullAvx2(const MeshView& mesh, const uint32_t* triangles, int32_t count,
                            Vec3 light, const Box3& origins, const ShadowFootprint& footprint,
                            ShadowBlock& block);
// triangle_major's ShadowNearFn: for count <= 64 positions of `order` from `first`, bit i set
// when the first corner of the triangle at position first + i lies in `near` as the footprint
// cull's test puts it.
uint64_t shadowNearScalar(const MeshView& mesh, const uint32_t* order, uint32_t first,
                          int32_t count, const ShadowFootprint& near);
uint64_t shadowNearAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                        const ShadowFootprint& near);
// triangle_major's ShadowPrepassFn.
void shadowPrepassScalar(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                         const float (&axis)[kPrepassAxes][3], ShadowPrepassBlock& block);
void shadowPrepassAvx2(const MeshView& mesh, const uint32_t* order, uint32_t first, int32_t count,
                       const float (&axis)[kPrepassAxes][3], ShadowPrepassBlock& block);

}  // namespace triangle_major
}  // namespace mellarin
