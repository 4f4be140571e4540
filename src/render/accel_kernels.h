// The inner operations of the tiled renderer, in a portable scalar form and an AVX2 + FMA form
// chosen at run time. Both give the same answers bit for bit: the culls are conservative
// enclosures of the intersection test's own float operations, and the exact tests perform, in
// every lane, the very operations of intersectTriangle.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/accel_config.h"
#include "render/camera.h"

namespace mellarin {
namespace accel {

constexpr int32_t kLanes = 8;

// An axis-aligned box enclosing a set of float vectors: primary ray directions or shadow ray
// origins. lo[i] <= every vector's component i <= hi[i].
struct Box3 {
    float lo[3];
    float hi[3];
};

// Eight triangles for primary rays, one per lane. Everything here is what intersectTriangle
// computes from the positions and the eye alone (the same functions on the same operands, so
// the same bits): edge1 = sub(pos1, pos0), edge2 = sub(pos2, pos0), tvec = sub(eye, pos0),
// qvec = cross(tvec, edge1), tnum = dot(edge2, qvec). Only pvec, det and what follows depend
// on the ray direction.
struct PrimaryBlock {
    float p0[3][kLanes];
    float p1[3][kLanes];
    float p2[3][kLanes];
    float e1[3][kLanes];
    float e2[3][kLanes];
    float tv[3][kLanes];
    float qv[3][kLanes];
    float tnum[kLanes];
    uint32_t index[kLanes];  // triangle number k (entries 3k .. 3k + 2 of the index list)
    int32_t count;           // lanes in use, from lane 0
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
    uint32_t index[kLanes];
    int32_t count;
};

constexpr int32_t kChunkBlocks = kChunk / kLanes;
static_assert(kChunk % kLanes == 0, "chunks are whole blocks");

struct PrimaryChunk {
    PrimaryBlock blocks[kChunkBlocks];
    int32_t count;  // triangles in use; blocks are filled in order
};

struct ShadowChunk {
    ShadowBlock blocks[kChunkBlocks];
    int32_t count;
};

// Which kernels a call uses.
enum class Isa { kScalar, kAvx2 };

// True when this CPU runs AVX2 and FMA and the OS saves the YMM registers (cpuid + xgetbv,
// asked anew on every call: the library keeps no state).
bool cpuSupportsAvx2Fma();

// ---- Scalar kernels ----
// Bit j of the result is set when some direction in `dirs` may pass intersectTriangle for the
// triangle in lane j; a clear bit proves that every direction in the box misses it. Lanes at
// and beyond block.count are clear.
uint32_t primaryCullScalar(const PrimaryBlock& block, const Box3& dirs);
// The same for shadow rays along `light` with origins in `origins`: a clear bit proves that no
// such ray hits the triangle with t < kShadowMaxT.
uint32_t shadowCullScalar(const ShadowBlock& block, const Box3& origins, Vec3 light);

// Closest-hit update of up to kLanes rays (directions d[0..2][lane], lane < lanes) against the
// triangles list[0..n) of the chunk (entry = block * kLanes + lane), in list order, with the
// walk's rule: a hit replaces the best one when none was found yet or its t is strictly
// smaller. best_index kNoTriangle means nothing found yet.
void primaryPacketScalar(const PrimaryChunk& chunk, const uint8_t* list, int32_t n, Vec3 eye,
                         const float* dx, const float* dy, const float* dz, int32_t lanes,
                         float* best_t, uint32_t* best_index);
// Occlusion of up to kLanes shadow rays (origins o[0..2][lane]) by the listed triangles: the
// returned mask has bit j set when ray j (active in `active`) has a hit with t < kShadowMaxT.
uint32_t shadowPacketScalar(const ShadowChunk& chunk, const uint8_t* list, int32_t n, Vec3 light,
                            const float* ox, const float* oy, const float* oz, uint32_t active);

// Fills e1, e2, tv, qv and tnum of lanes [0, block.count) from their positions and the eye,
// with the walk's own operations (sub, cross, dot).
void primaryPrecomputeScalar(PrimaryBlock& block, Vec3 eye);
// Fills e1, e2, pv and inv_det of lanes [0, block.count) from their positions and the light;
// returns the mask of lanes whose |det| >= 1e-7 (all other lanes are missed by every shadow
// ray, since det is the same for all of them).
uint32_t shadowPrecomputeScalar(ShadowBlock& block, Vec3 light);

// ---- AVX2 + FMA kernels (call only when cpuSupportsAvx2Fma()) ----
// The loading kernels read triangles from the mesh as the walk does, positions and indices
// only: triangle k has the corners indices[3k], indices[3k + 1], indices[3k + 2]; a corner
// whose triple is not wholly inside `positions` (or with no positions at all) is the default
// position (0, 0, 0).
// Corners of the triangles triangle[0 .. count) (count <= kLanes) into lanes 0 .. count of
// p0, p1 and p2, and their numbers into index; block.count = count.
void primaryLoadAvx2(const MeshView& mesh, const uint32_t* triangle, int32_t count,
                     PrimaryBlock& block);
void shadowLoadAvx2(const MeshView& mesh, const uint32_t* triangle, int32_t count,
                    ShadowBlock& block);
// primaryCullAvx2 of the block that primaryLoadAvx2 and primaryPrecomputeAvx2 would build from
// the count <= kLanes consecutive triangles first, first + 1, ..., with nothing written out:
// the same operations on the same operands in registers, so the same mask.
uint32_t primaryLoadCullAvx2(const MeshView& mesh, uint32_t first, int32_t count, Vec3 eye,
                             const Box3& dirs);
// For the count <= kLanes consecutive triangles first, first + 1, ...: the mask that
// shadowLoadAvx2, shadowPrecomputeAvx2 (alive lanes) and shadowCullAvx2 would give together,
// computed in registers; the block is written out (as those kernels would fill it) only when
// the mask is not empty.
uint32_t shadowLoadCullAvx2(const MeshView& mesh, uint32_t first, int32_t count, Vec3 light,
                            const Box3& origins, ShadowBlock& block);
void primaryPrecomputeAvx2(PrimaryBlock& block, Vec3 eye);
uint32_t shadowPrecomputeAvx2(ShadowBlock& block, Vec3 light);
uint32_t primaryCullAvx2(const PrimaryBlock& block, const Box3& dirs);
uint32_t shadowCullAvx2(const ShadowBlock& block, const Box3& origins, Vec3 light);
void primaryPacketAvx2(const PrimaryChunk& chunk, const uint8_t* list, int32_t n, Vec3 eye,
                       const float* dx, const float* dy, const float* dz, int32_t lanes,
                       float* best_t, uint32_t* best_index);
uint32_t shadowPacketAvx2(const ShadowChunk& chunk, const uint8_t* list, int32_t n, Vec3 light,
                          const float* ox, const float* oy, const float* oz, uint32_t active);
// primaryDirection for the n <= kLanes pixels (x0 + i, y), bit for bit.
void primaryDirectionsAvx2(const RenderSetup& setup, int32_t x0, int32_t y, int32_t n,
                           int32_t width, int32_t height, float* dx, float* dy, float* dz);

}  // namespace accel
}  // namespace mellarin
