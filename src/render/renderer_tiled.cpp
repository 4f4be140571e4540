// The tiled renderer.
//
// Why the bytes are the walk's. The walk's primary query tests every triangle in index order
// and keeps the first hit, replacing it only by a hit with a strictly smaller t; its shadow
// query answers whether some triangle is hit with t < 1e6. Here a triangle is left out for a
// ray only when an enclosure proves that intersectTriangle returns false for it (primary), or
// that it returns false or a t >= 1e6 (shadow): the culls of accel_interval.inl evaluate the
// test's own float operations over boxes that contain the rays' actual float directions (or
// origins), computed here as the minimum and maximum of those very floats. A triangle the walk
// would reject changes neither the nearest hit, nor its tie-breaking in index order, nor the
// rule for a first NaN hit; a triangle that never answers the shadow query changes nothing
// either. The survivors are tested in increasing index order with exactly the operations of
// intersectTriangle (accel_kernels_*), with the walk's replacement rule. Everything after the
// queries (the hit record, normal, hit point, Lambert term, shadow origin, shade and pixel)
// comes from the walk's own functions, applied to a hit rebuilt with intersectTriangle from
// the winning triangle: the same function on the same operands, so the same Hit.
//
// Limits. Interval ends may not overflow, or an infinity could turn into a NaN and the
// enclosure argument would break; tiledRenderApplies() admits only inputs under the magnitude
// limits of accel_config.h, and a shadow ray whose origin lies beyond them is answered by the
// walk's anyHit. Under those limits no intermediate of the test can overflow, so none is NaN.
//
// Stack. All working storage is one Workspace on this call's stack; nothing is allocated and
// nothing outlives the call. Every hit pixel is written once, after its shade is known.
#include "render/renderer_tiled.h"

#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/accel_candidate_list.h"
#include "render/accel_config.h"
#include "render/accel_eligibility.h"
#include "render/shading.h"

namespace mellarin {
namespace accel {
namespace {

// One mid tile of up to 16 x 16 pixels, pixel (col, row) at row * kMidTile + col.
struct MidTile {
    int32_t x0;
    int32_t y0;
    int32_t w;
    int32_t h;
    float dx[kMidPixels];
    float dy[kMidPixels];
    float dz[kMidPixels];
    float best_t[kMidPixels];
    uint32_t best_index[kMidPixels];
    Box3 box;
    Box3 fine_box[kFinePerMid];
    bool fine_used[kFinePerMid];
};

struct ShadowBatch {
    float ox[kShadowBatch];
    float oy[kShadowBatch];
    float oz[kShadowBatch];
    uint32_t pixel[kShadowBatch];     // y * width + x
    uint32_t triangle[kShadowBatch];  // the primary hit's triangle number
    uint8_t occluded[kShadowBatch / kPacket];
    Box3 group_box[kShadowGroups];
    int32_t count;
    int32_t unresolved;  // rays not yet known to be occluded
};

// The primary rays' chunk and the shadow rays' chunk are never in use at once: a batch of
// shadow rays is answered only while pixels are shaded (midFinish, and once at the end), after
// the mid tile's primary chunk was tested and before the next mid tile clears it again. So they
// share one block of stack, which buys a larger shadow batch. Each side starts from a cleared
// chunk and writes every field it reads (trivial types, no reading through the other member).
struct PrimaryWork {
    PrimaryBlock staging;
    PrimaryChunk chunk;
};

struct ShadowWork {
    ShadowBlock staging;
    ShadowChunk chunk;
};

union ChunkWork {
    PrimaryWork primary;
    ShadowWork shadow;
};

struct Workspace {
    CandidateList list;
    ChunkWork work;
    MidTile mid;
    ShadowBatch batch;
    uint8_t fine_list[kChunk];
};

struct Call {
    const MeshView& mesh;
    const RenderSetup* setup;
    uint8_t* rgba;
    int32_t width;
    int32_t height;
    Rgb8 base_rgb;
    kel_render_stats* stats;
    Isa isa;
    uint32_t triangles;
};

int32_t minOfInt(int32_t a, int32_t b) {
    return b < a ? b : a;
}

// ---- Boxes ----

Box3 emptyBox() {
    // Filled from the first vector on; these ends are replaced at once.
    return Box3{{kMaxCoordinate, kMaxCoordinate, kMaxCoordinate},
                {-kMaxCoordinate, -kMaxCoordinate, -kMaxCoordinate}};
}

// Takes the true smallest and largest value. The inputs are never NaN (directions and
// origins under the limits), so the ordered selections are exact.
void growBox(Box3& box, float x, float y, float z) {
    box.lo[0] = minOf(box.lo[0], x);
    box.lo[1] = minOf(box.lo[1], y);
    box.lo[2] = minOf(box.lo[2], z);
    box.hi[0] = maxOf(box.hi[0], x);
    box.hi[1] = maxOf(box.hi[1], y);
    box.hi[2] = maxOf(box.hi[2], z);
}

void growBox(Box3& box, const Box3& other) {
    growBox(box, other.lo[0], other.lo[1], other.lo[2]);
    growBox(box, other.hi[0], other.hi[1], other.hi[2]);
}

// ---- Kernel dispatch ----

uint32_t primaryCull(const Call& call, const PrimaryBlock& block, const Box3& dirs) {
    return call.isa == Isa::kAvx2 ? primaryCullAvx2(block, dirs) : primaryCullScalar(block, dirs);
}

uint32_t shadowCull(const Call& call, const ShadowBlock& block, const Box3& origins) {
    return call.isa == Isa::kAvx2 ? shadowCullAvx2(block, origins, call.setup->light)
                                  : shadowCullScalar(block, origins, call.setup->light);
}

void primaryPacket(const Call& call, const PrimaryChunk& chunk, const uint8_t* list, int32_t n,
                   const float* dx, const float* dy, const float* dz, int32_t lanes, float* best_t,
                   uint32_t* best_index) {
    if (call.isa == Isa::kAvx2) {
        primaryPacketAvx2(chunk, list, n, call.setup->eye, dx, dy, dz, lanes, best_t, best_index);
    } else {
        primaryPacketScalar(chunk, list, n, call.setup->eye, dx, dy, dz, lanes, best_t, best_index);
    }
}

uint32_t shadowPacket(const Call& call, const ShadowChunk& chunk, const uint8_t* list, int32_t n,
                      const float* ox, const float* oy, const float* oz, uint32_t active) {
    return call.isa == Isa::kAvx2
               ? shadowPacketAvx2(chunk, list, n, call.setup->light, ox, oy, oz, active)
               : shadowPacketScalar(chunk, list, n, call.setup->light, ox, oy, oz, active);
}

// Directions of the n <= kLanes pixels (x0 + i, y), each exactly primaryDirection's.
void directionsRow(const Call& call, int32_t x0, int32_t y, int32_t n, float* dx, float* dy,
                   float* dz) {
    if (call.isa == Isa::kAvx2) {
        primaryDirectionsAvx2(*call.setup, x0, y, n, call.width, call.height, dx, dy, dz);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 d = primaryDirection(*call.setup, x0 + i, y, call.width, call.height);
        dx[i] = d.x;
        dy[i] = d.y;
        dz[i] = d.z;
    }
}

// Box of the actual directions of the pixels [x0, x1) x [y0, y1).
Box3 directionBox(const Call& call, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Box3 box = emptyBox();
    float dx[kLanes];
    float dy[kLanes];
    float dz[kLanes];
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; x += kLanes) {
            const int32_t n = minOfInt(kLanes, x1 - x);
            directionsRow(call, x, y, n, dx, dy, dz);
            for (int32_t i = 0; i < n; ++i) {
                growBox(box, dx[i], dy[i], dz[i]);
            }
        }
    }
    return box;
}

// ---- Triangle loading: the walk's own assembly and arithmetic ----

struct Corners {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
};

Corners loadCorners(const MeshView& mesh, uint32_t triangle) {
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    const uint32_t i0 = mesh.indices[first];
    const uint32_t i1 = mesh.indices[first + 1];
    const uint32_t i2 = mesh.indices[first + 2];
    return Corners{readVec3(mesh.positions, mesh.position_count, i0, kDefaultPosition),
                   readVec3(mesh.positions, mesh.position_count, i1, kDefaultPosition),
                   readVec3(mesh.positions, mesh.position_count, i2, kDefaultPosition)};
}

void storeLane(float (&dst)[3][kLanes], int32_t lane, Vec3 v) {
    dst[0][lane] = v.x;
    dst[1][lane] = v.y;
    dst[2][lane] = v.z;
}

// Positions of triangle k into a lane; the derived values follow for the whole block at once.
void loadPrimaryLane(const Call& call, uint32_t triangle, PrimaryBlock& block, int32_t lane) {
    const Corners c = loadCorners(call.mesh, triangle);
    storeLane(block.p0, lane, c.p0);
    storeLane(block.p1, lane, c.p1);
    storeLane(block.p2, lane, c.p2);
    block.index[lane] = triangle;
}

// Corners of the triangles triangle[0 .. count) into the block's lanes 0 .. count.
template <class Block>
void loadBlock(const Call& call, const uint32_t* triangle, int32_t count, Block& block);

template <>
void loadBlock(const Call& call, const uint32_t* triangle, int32_t count, PrimaryBlock& block) {
    if (call.isa == Isa::kAvx2) {
        primaryLoadAvx2(call.mesh, triangle, count, block);
        return;
    }
    for (int32_t lane = 0; lane < count; ++lane) {
        loadPrimaryLane(call, triangle[lane], block, lane);
    }
    block.count = count;
}

template <>
void loadBlock(const Call& call, const uint32_t* triangle, int32_t count, ShadowBlock& block) {
    if (call.isa == Isa::kAvx2) {
        shadowLoadAvx2(call.mesh, triangle, count, block);
        return;
    }
    for (int32_t lane = 0; lane < count; ++lane) {
        const Corners c = loadCorners(call.mesh, triangle[lane]);
        storeLane(block.p0, lane, c.p0);
        storeLane(block.p1, lane, c.p1);
        storeLane(block.p2, lane, c.p2);
        block.index[lane] = triangle[lane];
    }
    block.count = count;
}

void precomputePrimary(const Call& call, PrimaryBlock& block) {
    if (call.isa == Isa::kAvx2) {
        primaryPrecomputeAvx2(block, call.setup->eye);
    } else {
        primaryPrecomputeScalar(block, call.setup->eye);
    }
}

uint32_t precomputeShadow(const Call& call, ShadowBlock& block) {
    return call.isa == Isa::kAvx2 ? shadowPrecomputeAvx2(block, call.setup->light)
                                  : shadowPrecomputeScalar(block, call.setup->light);
}

int32_t bitCount(uint32_t bits) {
    int32_t n = 0;
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
}

// Lane a of one block's x, y, z rows into lane b of another's.
void copyRows(const float (&from)[3][kLanes], int32_t a, float (&to)[3][kLanes], int32_t b) {
    for (int32_t i = 0; i < 3; ++i) {
        to[i][b] = from[i][a];
    }
}

// The corners and edges both kinds of block carry.
template <class Block>
void copyTriangleLane(const Block& from, int32_t a, Block& to, int32_t b) {
    copyRows(from.p0, a, to.p0, b);
    copyRows(from.p1, a, to.p1, b);
    copyRows(from.p2, a, to.p2, b);
    copyRows(from.e1, a, to.e1, b);
    copyRows(from.e2, a, to.e2, b);
    to.index[b] = from.index[a];
}

void copyLane(const PrimaryBlock& from, int32_t a, PrimaryBlock& to, int32_t b) {
    copyTriangleLane(from, a, to, b);
    copyRows(from.tv, a, to.tv, b);
    copyRows(from.qv, a, to.qv, b);
    to.tnum[b] = from.tnum[a];
}

void copyLane(const ShadowBlock& from, int32_t a, ShadowBlock& to, int32_t b) {
    copyTriangleLane(from, a, to, b);
    copyRows(from.pv, a, to.pv, b);
    to.inv_det[b] = from.inv_det[a];
}

// Appends lane `lane` of `block` to the chunk; returns true when the chunk is now full.
template <class Chunk, class Block>
bool appendToChunk(Chunk& chunk, const Block& block, int32_t lane) {
    const int32_t slot = chunk.count;
    Block& target = chunk.blocks[slot / kLanes];
    copyLane(block, lane, target, slot % kLanes);
    target.count = slot % kLanes + 1;
    chunk.count = slot + 1;
    return chunk.count == kChunk;
}

// Keeps the blocks' counts consistent after the chunk was emptied.
template <class Chunk>
void clearChunk(Chunk& chunk) {
    chunk.count = 0;
    for (int32_t i = 0; i < kChunkBlocks; ++i) {
        chunk.blocks[i].count = 0;
    }
}

// Entries (block * kLanes + lane) of the chunk's triangles that may hit some ray of `box`.
template <class Chunk, class CullFn>
int32_t cullChunk(const Chunk& chunk, uint8_t* list, CullFn cull) {
    int32_t n = 0;
    const int32_t blocks = (chunk.count + kLanes - 1) / kLanes;
    for (int32_t b = 0; b < blocks; ++b) {
        uint32_t mask = cull(chunk.blocks[b]);
        while (mask != 0) {
            const int32_t lane = __builtin_ctz(mask);
            mask &= mask - 1;
            list[n++] = static_cast<uint8_t>(b * kLanes + lane);
        }
    }
    return n;
}

// ---- Shading and pixel writes ----

// The walk's hit record for pixel (x, y) and triangle k: intersectTriangle on the same
// operands as during the search, so the same t, u and v, with the full triangle copy.
Hit rebuildHit(const Call& call, Vec3 direction, uint32_t triangle) {
    const MeshView& m = call.mesh;
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    const Triangle tri = buildTriangle(m, m.indices[first], m.indices[first + 1],
                                       m.indices[first + 2], call.base_rgb);
    Hit hit = emptyHit();
    (void)intersectTriangle(call.setup->eye, direction, tri, &hit);
    return hit;
}

void flushShadows(Workspace& ws, const Call& call);

// Shades pixel (x, y) whose nearest hit is `triangle`: either writes it now, or (shadow ray
// needed) queues it in the shadow batch, which writes it once the occlusion is known.
void shadePixel(Workspace& ws, const Call& call, int32_t x, int32_t y, Vec3 direction,
                uint32_t triangle) {
    const RenderSetup& setup = *call.setup;
    const Hit hit = rebuildHit(call, direction, triangle);
    call.stats->hit_pixels += 1;
    const LitHit lit = lightHit(setup, direction, hit);
    bool occluded = false;
    if (lit.needs_shadow_ray) {
        const Vec3 origin = lit.shadow_origin;
        if (shadowOriginBatchable(origin)) {
            ShadowBatch& batch = ws.batch;
            if (batch.count == kShadowBatch) {
                flushShadows(ws, call);
            }
            const int32_t i = batch.count;
            batch.ox[i] = origin.x;
            batch.oy[i] = origin.y;
            batch.oz[i] = origin.z;
            batch.pixel[i] = static_cast<uint32_t>(static_cast<int64_t>(y) * call.width + x);
            batch.triangle[i] = triangle;
            batch.count = i + 1;
            return;
        }
        occluded = anyHit(call.mesh, origin, setup.light, kShadowMaxT, call.base_rgb);
        call.stats->shadowed_pixels += occluded ? 1 : 0;
    }
    writePixel(call.rgba, call.width, x, y, litColor(setup, hit, lit, occluded));
}

// ---- Shadow batches ----

void shadowChunkPass(Workspace& ws, const Call& call) {
    ShadowBatch& batch = ws.batch;
    ShadowChunk& chunk = ws.work.shadow.chunk;
    const int32_t groups = (batch.count + kShadowGroup - 1) / kShadowGroup;
    for (int32_t g = 0; g < groups && batch.unresolved > 0; ++g) {
        const int32_t first_packet = g * (kShadowGroup / kPacket);
        const int32_t end = minOfInt(batch.count, (g + 1) * kShadowGroup);
        const int32_t packets = (end - g * kShadowGroup + kPacket - 1) / kPacket;
        bool open = false;
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t lanes = minOfInt(kPacket, end - (first_packet + p) * kPacket);
            const uint32_t valid = (1u << lanes) - 1u;
            open = open || (batch.occluded[first_packet + p] & valid) != valid;
        }
        if (!open) {
            continue;
        }
        const Box3& box = batch.group_box[g];
        const int32_t n = cullChunk(chunk, ws.fine_list, [&](const ShadowBlock& block) {
            return shadowCull(call, block, box);
        });
        if (n == 0) {
            continue;
        }
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t packet = first_packet + p;
            const int32_t base = packet * kPacket;
            const int32_t lanes = minOfInt(kPacket, end - base);
            const uint32_t active =
                ((1u << lanes) - 1u) & ~static_cast<uint32_t>(batch.occluded[packet]);
            if (active == 0) {
                continue;
            }
            const uint32_t hit = shadowPacket(call, chunk, ws.fine_list, n, &batch.ox[base],
                                              &batch.oy[base], &batch.oz[base], active);
            batch.occluded[packet] = static_cast<uint8_t>(batch.occluded[packet] | hit);
            batch.unresolved -= bitCount(hit);
        }
    }
    clearChunk(chunk);
}

// Answers every queued shadow ray with one pass over the mesh, then shades and writes them.
void flushShadows(Workspace& ws, const Call& call) {
    ShadowBatch& batch = ws.batch;
    if (batch.count == 0) {
        return;
    }
    const RenderSetup& setup = *call.setup;
    Box3 all = emptyBox();
    const int32_t groups = (batch.count + kShadowGroup - 1) / kShadowGroup;
    for (int32_t g = 0; g < groups; ++g) {
        Box3 box = emptyBox();
        const int32_t end = minOfInt(batch.count, (g + 1) * kShadowGroup);
        for (int32_t i = g * kShadowGroup; i < end; ++i) {
            growBox(box, batch.ox[i], batch.oy[i], batch.oz[i]);
        }
        batch.group_box[g] = box;
        growBox(all, box);
    }
    for (int32_t p = 0; p < kShadowBatch / kPacket; ++p) {
        batch.occluded[p] = 0;
    }
    batch.unresolved = batch.count;
    clearChunk(ws.work.shadow.chunk);

    // The walk's shadow test of a triangle starts with pvec = cross(light, edge2) and det =
    // dot(edge1, pvec), which are the same for every shadow ray: a triangle with |det| < 1e-7
    // is rejected by all of them.
    ShadowBlock& staging = ws.work.shadow.staging;
    for (uint32_t k = 0; k < call.triangles && batch.unresolved > 0;) {
        const int32_t count = static_cast<int32_t>(
            call.triangles - k < static_cast<uint32_t>(kLanes) ? call.triangles - k : kLanes);
        uint32_t mask = 0;
        if (call.isa == Isa::kAvx2) {
            mask = shadowLoadCullAvx2(call.mesh, k, count, setup.light, all, staging);
        } else {
            uint32_t triangle[kLanes];
            for (int32_t i = 0; i < count; ++i) {
                triangle[i] = k + static_cast<uint32_t>(i);
            }
            loadBlock(call, triangle, count, staging);
            const uint32_t alive = precomputeShadow(call, staging);
            mask = alive == 0 ? 0 : shadowCull(call, staging, all) & alive;
        }
        k += static_cast<uint32_t>(count);
        while (mask != 0) {
            const int32_t lane = __builtin_ctz(mask);
            mask &= mask - 1;
            if (appendToChunk(ws.work.shadow.chunk, staging, lane)) {
                shadowChunkPass(ws, call);
            }
        }
    }
    if (ws.work.shadow.chunk.count > 0 && batch.unresolved > 0) {
        shadowChunkPass(ws, call);
    }
    clearChunk(ws.work.shadow.chunk);

    for (int32_t i = 0; i < batch.count; ++i) {
        const int32_t x = static_cast<int32_t>(batch.pixel[i] % static_cast<uint32_t>(call.width));
        const int32_t y = static_cast<int32_t>(batch.pixel[i] / static_cast<uint32_t>(call.width));
        const Vec3 direction = primaryDirection(setup, x, y, call.width, call.height);
        const Hit hit = rebuildHit(call, direction, batch.triangle[i]);
        const Vec3 normal = barycentricNormal(hit);
        float lambert = lambertTerm(normal, setup.light);
        if ((batch.occluded[i / kPacket] >> (i % kPacket)) & 1u) {
            lambert = 0.0f;
            call.stats->shadowed_pixels += 1;
        }
        writePixel(call.rgba, call.width, x, y, shadedColor(setup, hit, lambert));
    }
    batch.count = 0;
}

// ---- Mid tiles ----

void midBegin(Workspace& ws, const Call& call, int32_t x0, int32_t y0) {
    MidTile& mid = ws.mid;
    mid.x0 = x0;
    mid.y0 = y0;
    mid.w = minOfInt(kMidTile, call.width - x0);
    mid.h = minOfInt(kMidTile, call.height - y0);
    mid.box = emptyBox();
    for (int32_t f = 0; f < kFinePerMid; ++f) {
        mid.fine_box[f] = emptyBox();
        mid.fine_used[f] = false;
    }
    for (int32_t row = 0; row < mid.h; ++row) {
        for (int32_t col = 0; col < mid.w; col += kLanes) {
            const int32_t at = row * kMidTile + col;
            const int32_t n = minOfInt(kLanes, mid.w - col);
            directionsRow(call, x0 + col, y0 + row, n, &mid.dx[at], &mid.dy[at], &mid.dz[at]);
            const int32_t fine = (row / kFineTile) * kFinePerMidSide + col / kFineTile;
            for (int32_t i = 0; i < n; ++i) {
                growBox(mid.fine_box[fine], mid.dx[at + i], mid.dy[at + i], mid.dz[at + i]);
            }
            mid.fine_used[fine] = true;
        }
    }
    for (int32_t f = 0; f < kFinePerMid; ++f) {
        if (mid.fine_used[f]) {
            growBox(mid.box, mid.fine_box[f]);
        }
    }
    for (int32_t i = 0; i < kMidPixels; ++i) {
        // Lanes outside the picture stay readable and are never stored back.
        if (i / kMidTile >= mid.h || i % kMidTile >= mid.w) {
            mid.dx[i] = 0.0f;
            mid.dy[i] = 0.0f;
            mid.dz[i] = 1.0f;
        }
        mid.best_t[i] = 0.0f;
        mid.best_index[i] = kNoTriangle;
    }
}

// Exact tests of the chunk's triangles against every fine tile of the mid tile.
void midChunkTests(Workspace& ws, const Call& call) {
    MidTile& mid = ws.mid;
    for (int32_t f = 0; f < kFinePerMid; ++f) {
        if (!mid.fine_used[f]) {
            continue;
        }
        const Box3& box = mid.fine_box[f];
        const int32_t n =
            cullChunk(ws.work.primary.chunk, ws.fine_list,
                      [&](const PrimaryBlock& block) { return primaryCull(call, block, box); });
        if (n == 0) {
            continue;
        }
        const int32_t fx = (f % kFinePerMidSide) * kFineTile;
        const int32_t fy = (f / kFinePerMidSide) * kFineTile;
        const int32_t lanes = minOfInt(kPacket, mid.w - fx);
        const int32_t rows = minOfInt(kFineTile, mid.h - fy);
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t at = (fy + r) * kMidTile + fx;
            primaryPacket(call, ws.work.primary.chunk, ws.fine_list, n, &mid.dx[at], &mid.dy[at],
                          &mid.dz[at], lanes, &mid.best_t[at], &mid.best_index[at]);
        }
    }
    clearChunk(ws.work.primary.chunk);
}

// Runs the triangles list[0..n) (increasing index) through the mid tile: cull against the mid
// tile's box, gather survivors into chunks, test them exactly per fine tile.
void midStagingPass(Workspace& ws, const Call& call, const uint32_t* triangle, int32_t count) {
    PrimaryBlock& staging = ws.work.primary.staging;
    loadBlock(call, triangle, count, staging);
    precomputePrimary(call, staging);
    uint32_t mask = primaryCull(call, staging, ws.mid.box);
    while (mask != 0) {
        const int32_t lane = __builtin_ctz(mask);
        mask &= mask - 1;
        if (appendToChunk(ws.work.primary.chunk, staging, lane)) {
            midChunkTests(ws, call);
        }
    }
}

void midListPass(Workspace& ws, const Call& call) {
    clearChunk(ws.work.primary.chunk);
    uint32_t triangle[kLanes];
    int32_t count = 0;
    forEachInList(ws.list, [&](uint32_t k) {
        triangle[count++] = k;
        if (count == kLanes) {
            midStagingPass(ws, call, triangle, count);
            count = 0;
        }
    });
    if (count > 0) {
        midStagingPass(ws, call, triangle, count);
    }
    if (ws.work.primary.chunk.count > 0) {
        midChunkTests(ws, call);
    }
}

void midFinish(Workspace& ws, const Call& call) {
    const MidTile& mid = ws.mid;
    for (int32_t row = 0; row < mid.h; ++row) {
        for (int32_t col = 0; col < mid.w; ++col) {
            const int32_t at = row * kMidTile + col;
            if (mid.best_index[at] == kNoTriangle) {
                continue;
            }
            shadePixel(ws, call, mid.x0 + col, mid.y0 + row,
                       Vec3{mid.dx[at], mid.dy[at], mid.dz[at]}, mid.best_index[at]);
        }
    }
}

// ---- Regions ----

void processRegion(Workspace& ws, const Call& call, int32_t rx, int32_t ry, int32_t size) {
    if (rx >= call.width || ry >= call.height) {
        return;
    }
    const int32_t x1 = minOfInt(call.width, rx + size);
    const int32_t y1 = minOfInt(call.height, ry + size);
    const bool single = size <= kMidTile;
    Box3 box;
    if (single) {
        midBegin(ws, call, rx, ry);
        box = ws.mid.box;
    } else {
        box = directionBox(call, rx, ry, x1, y1);
    }
    clearList(ws.list);
    PrimaryBlock& staging = ws.work.primary.staging;
    for (uint32_t k = 0; k < call.triangles; k += kLanes) {
        const int32_t lanes = static_cast<int32_t>(
            call.triangles - k < static_cast<uint32_t>(kLanes) ? call.triangles - k : kLanes);
        uint32_t mask = 0;
        if (call.isa == Isa::kAvx2) {
            mask = primaryLoadCullAvx2(call.mesh, k, lanes, call.setup->eye, box);
        } else {
            for (int32_t lane = 0; lane < lanes; ++lane) {
                loadPrimaryLane(call, k + static_cast<uint32_t>(lane), staging, lane);
            }
            staging.count = lanes;
            precomputePrimary(call, staging);
            mask = primaryCull(call, staging, box);
        }
        uint32_t survivors[kLanes];
        int32_t count = 0;
        while (mask != 0) {
            const int32_t lane = __builtin_ctz(mask);
            mask &= mask - 1;
            survivors[count++] = k + static_cast<uint32_t>(lane);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!appendToList(ws.list, survivors[i])) {
                if (!single) {
                    // Too many candidates for one list: four smaller regions, each with its
                    // own pass over the mesh.
                    const int32_t half = size / 2;
                    processRegion(ws, call, rx, ry, half);
                    processRegion(ws, call, rx + half, ry, half);
                    processRegion(ws, call, rx, ry + half, half);
                    processRegion(ws, call, rx + half, ry + half, half);
                    return;
                }
                // A single mid tile keeps its per-pixel state across lists.
                midListPass(ws, call);
                clearList(ws.list);
                (void)appendToList(ws.list, survivors[i]);  // an empty list takes any entry
            }
        }
    }
    if (single) {
        midListPass(ws, call);
        midFinish(ws, call);
        return;
    }
    for (int32_t y = ry; y < y1; y += kMidTile) {
        for (int32_t x = rx; x < x1; x += kMidTile) {
            midBegin(ws, call, x, y);
            midListPass(ws, call);
            midFinish(ws, call);
        }
    }
}

// Largest region side (kMidTile times a power of two, up to the picture and kMaxRegionSide)
// whose expected list fits comfortably: about twice the triangles times the region's share of
// the picture. Every mid tile of a region reloads the region's list, so regions much larger
// than their mid tiles cost more than the extra passes over the mesh they save.
int32_t initialRegionSize(const Call& call) {
    const int64_t pixels = static_cast<int64_t>(call.width) * call.height;
    const int32_t longest = call.width > call.height ? call.width : call.height;
    int32_t size = kMidTile;
    while (size < longest && size < kMaxRegionSide) {
        const int64_t next = static_cast<int64_t>(size) * 2;
        const int64_t share = next * next < pixels ? next * next : pixels;
        const int64_t expected = 2 * static_cast<int64_t>(call.triangles) * share / pixels;
        if (expected > kRegionListCapacity / 2) {
            break;
        }
        size = static_cast<int32_t>(next);
    }
    return size;
}

}  // namespace

void renderMeshTiled(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba, int32_t width,
                     int32_t height, Rgb8 base_rgb, kel_render_stats* stats, Isa isa) {
    const int64_t triangles = mesh.index_count < 3 ? 0 : static_cast<int64_t>(mesh.index_count) / 3;
    if (triangles == 0) {
        return;  // no triangle: every ray misses, the background stays
    }
    Call call{
        mesh, &setup, rgba, width, height, base_rgb, stats, isa, static_cast<uint32_t>(triangles)};
    Workspace ws;
    ws.batch.count = 0;
    clearList(ws.list);
    const int32_t size = initialRegionSize(call);
    for (int32_t y = 0; y < height; y += size) {
        for (int32_t x = 0; x < width; x += size) {
            processRegion(ws, call, x, y, size);
        }
    }
    flushShadows(ws, call);
}

}  // namespace accel
}  // namespace mellarin
