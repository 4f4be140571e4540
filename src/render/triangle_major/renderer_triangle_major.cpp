// The triangle-major renderer.
//
// Why the bytes are the walk's.
// Visibility. Triangles are taken in index order, as the walk's nearest-hit query takes them
// for every ray. A pixel holds the triangle that the walk's query would hold after the
// triangles so far (the background state meaning none yet): a triangle that intersectTriangle
// accepts for the pixel's ray takes a free pixel, and takes a held one only when its t is
// strictly smaller than the holder's, which is recomputed for the same ray with the same
// operations, so it is the walk's replacement rule on the walk's numbers (a NaN t neither
// replaces nor is replaced, as there). The walk's test is run, bit for bit, for every pixel of
// the triangle's footprint; footprint.cpp proves that it accepts no pixel outside it, and a
// triangle dropped there is rejected by every primary ray. Triangles with a corner that is
// non-finite or beyond kMaxCoordinate ("wild", where the proof's no-overflow premise fails)
// are tested against every pixel instead, in their place in index order.
// Shading. Every held pixel is shaded with the walk's functions applied to the hit that
// intersectTriangle rebuilds for its holder (the same operands, so the same Hit).
// Shadows. A shadow ray is answered as the walk's occlusion query would answer it: a triangle
// is left out only when the interval cull of accel_interval.inl proves that it rejects, or
// finds t >= kShadowMaxT for, every ray of a box holding the ray's origin; wild triangles are
// tested exactly against every ray; an origin beyond kMaxCoordinate is answered by the walk's
// own query.
//
// Stack. All working storage is one Workspace on this call's stack; the output buffer carries
// the per-pixel state. Nothing is allocated and nothing outlives the call.
#include "render/triangle_major/renderer_triangle_major.h"

#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/accel_config.h"
#include "render/accel_eligibility.h"
#include "render/shading.h"
#include "render/triangle_major/footprint.h"
#include "render/triangle_major/pixel_state.h"

namespace mellarin {
namespace triangle_major {
namespace {

using accel::Box3;
using accel::kLanes;
using accel::ShadowBlock;
using accel::ShadowChunk;

// Wild triangles a call keeps in a list; a call with more goes to the walk.
constexpr int32_t kMaxWildTriangles = 256;
// Shading runs through the picture in squares of this side, so that consecutive shadow rays
// start close together and their boxes stay small.
constexpr int32_t kShadeTile = 16;
// Shadow rays answered together, in groups sharing one origin box.
constexpr int32_t kShadowBatch = 1536;
constexpr int32_t kShadowGroup = 64;
constexpr int32_t kShadowGroups = kShadowBatch / kShadowGroup;
static_assert(kShadowBatch % kShadowGroup == 0 && kShadowGroup % kLanes == 0,
              "shadow groups are whole packets and the batch whole groups");

struct ShadowBatch {
    float ox[kShadowBatch];
    float oy[kShadowBatch];
    float oz[kShadowBatch];
    uint32_t pixel[kShadowBatch];  // y * width + x (below 2^29: the buffer size is an int32)
    Rgb8 lit[kShadowBatch];
    Rgb8 dark[kShadowBatch];
    uint8_t occluded[kShadowBatch / kLanes];
    Box3 group_box[kShadowGroups];
    int32_t count;
    int32_t unresolved;
};

struct Workspace {
    uint32_t wild[kMaxWildTriangles];
    int32_t wild_count;
    ShadowBatch batch;
    ShadowBlock staging;
    ShadowChunk chunk;
    uint8_t list[accel::kChunk];
};

struct Call {
    const MeshView* mesh;
    const RenderSetup* setup;
    uint8_t* rgba;
    int32_t width;
    int32_t height;
    Rgb8 base_rgb;
    kel_render_stats* stats;
    const Kernels* kernels;
    uint32_t triangles;
};

int32_t minOfInt(int32_t a, int32_t b) {
    return b < a ? b : a;
}

struct Corners {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
};

Corners loadCorners(const MeshView& m, uint32_t triangle) {
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    return Corners{readVec3(m.positions, m.position_count, m.indices[first], kDefaultPosition),
                   readVec3(m.positions, m.position_count, m.indices[first + 1], kDefaultPosition),
                   readVec3(m.positions, m.position_count, m.indices[first + 2], kDefaultPosition)};
}

bool tame(const Corners& c) {
    return accel::vecWithinMagnitude(c.p0, accel::kMaxCoordinate) &&
           accel::vecWithinMagnitude(c.p1, accel::kMaxCoordinate) &&
           accel::vecWithinMagnitude(c.p2, accel::kMaxCoordinate);
}

Triangle positionsOnly(const Corners& c) {
    Triangle tri{};
    tri.pos0 = c.p0;
    tri.pos1 = c.p1;
    tri.pos2 = c.p2;
    return tri;
}

uint8_t* pixelAt(const Call& call, int32_t x, int32_t y) {
    return call.rgba + 4 * (static_cast<int64_t>(y) * call.width + x);
}

// ---- Visibility ----

// The walk's replacement rule for pixel (x, y), whose ray `direction` triangle k hits at t.
void coverPixel(const Call& call, int32_t x, int32_t y, Vec3 direction, uint32_t k, float t) {
    uint8_t* pixel = pixelAt(call, x, y);
    const uint32_t state = loadState(pixel);
    if (!isBackground(state)) {
        const Triangle holder = positionsOnly(loadCorners(*call.mesh, holderOf(state)));
        Hit held = emptyHit();
        (void)intersectTriangle(call.setup->eye, direction, holder, &held);
        if (!(t < held.t)) {
            return;
        }
    }
    storeState(pixel, holderState(k));
}

void coverRow(const Call& call, const RowCover& cover, uint32_t k, int32_t y, int32_t first,
              int32_t last) {
    float t[kLanes];
    float dx[kLanes];
    float dy[kLanes];
    float dz[kLanes];
    for (int32_t x = first; x <= last; x += kLanes) {
        const int32_t n = minOfInt(kLanes, last - x + 1);
        uint32_t accepted = call.kernels->row_test(cover, x, n, y, t, dx, dy, dz);
        while (accepted != 0) {
            const int32_t i = __builtin_ctz(accepted);
            accepted &= accepted - 1;
            coverPixel(call, x + i, y, Vec3{dx[i], dy[i], dz[i]}, k, t[i]);
        }
    }
}

void coverTriangle(const Call& call, const ScreenFrame& frame, uint32_t k, bool wild) {
    const Corners c = loadCorners(*call.mesh, k);
    const PrimaryTerms terms = primaryTerms(call.setup->eye, c.p0, c.p1, c.p2);
    const RowCover cover{call.setup, call.width, call.height, &terms};
    if (wild) {
        for (int32_t y = 0; y < call.height; ++y) {
            coverRow(call, cover, k, y, 0, call.width - 1);
        }
        return;
    }
    Footprint fp;
    if (!makeFootprint(frame, terms, call.setup->eye, c.p0, c.p1, c.p2, &fp)) {
        return;
    }
    for (int32_t y = fp.row_first; y <= fp.row_last; ++y) {
        int32_t first = 0;
        int32_t last = 0;
        if (rowSpan(fp, call.width, y, &first, &last)) {
            coverRow(call, cover, k, y, first, last);
        }
    }
}

// ---- Shadows ----

void growBox(Box3& box, float x, float y, float z) {
    box.lo[0] = minOf(box.lo[0], x);
    box.lo[1] = minOf(box.lo[1], y);
    box.lo[2] = minOf(box.lo[2], z);
    box.hi[0] = maxOf(box.hi[0], x);
    box.hi[1] = maxOf(box.hi[1], y);
    box.hi[2] = maxOf(box.hi[2], z);
}

Box3 emptyBox() {
    const float m = accel::kMaxCoordinate;
    return Box3{{m, m, m}, {-m, -m, -m}};
}

void clearChunk(ShadowChunk& chunk) {
    chunk.count = 0;
    for (int32_t i = 0; i < accel::kChunkBlocks; ++i) {
        chunk.blocks[i].count = 0;
    }
}

void copyRows(const float (&from)[3][kLanes], int32_t a, float (&to)[3][kLanes], int32_t b) {
    for (int32_t i = 0; i < 3; ++i) {
        to[i][b] = from[i][a];
    }
}

// Appends lane `lane` of `block` to the chunk; true when the chunk is now full.
bool appendToChunk(ShadowChunk& chunk, const ShadowBlock& block, int32_t lane) {
    const int32_t slot = chunk.count;
    ShadowBlock& target = chunk.blocks[slot / kLanes];
    const int32_t b = slot % kLanes;
    copyRows(block.p0, lane, target.p0, b);
    copyRows(block.p1, lane, target.p1, b);
    copyRows(block.p2, lane, target.p2, b);
    copyRows(block.e1, lane, target.e1, b);
    copyRows(block.e2, lane, target.e2, b);
    copyRows(block.pv, lane, target.pv, b);
    target.inv_det[b] = block.inv_det[lane];
    target.index[b] = block.index[lane];
    target.count = b + 1;
    chunk.count = slot + 1;
    return chunk.count == accel::kChunk;
}

bool laneTame(const ShadowBlock& block, int32_t lane) {
    const float limit = accel::kMaxCoordinate;
    for (int32_t i = 0; i < 3; ++i) {
        if (!accel::withinMagnitude(block.p0[i][lane], limit) ||
            !accel::withinMagnitude(block.p1[i][lane], limit) ||
            !accel::withinMagnitude(block.p2[i][lane], limit)) {
            return false;
        }
    }
    return true;
}

int32_t bitCount(uint32_t bits) {
    int32_t n = 0;
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
}

bool rayOccluded(const ShadowBatch& batch, int32_t i) {
    return ((batch.occluded[i / kLanes] >> (i % kLanes)) & 1u) != 0;
}

void markOccluded(ShadowBatch& batch, int32_t i) {
    batch.occluded[i / kLanes] = static_cast<uint8_t>(batch.occluded[i / kLanes] | (1u << (i % kLanes)));
}

// Exact tests of the chunk's triangles against every group whose box they may reach.
void shadowChunkPass(Workspace& ws, const Call& call) {
    ShadowBatch& batch = ws.batch;
    const Vec3 light = call.setup->light;
    const int32_t groups = (batch.count + kShadowGroup - 1) / kShadowGroup;
    for (int32_t g = 0; g < groups && batch.unresolved > 0; ++g) {
        const int32_t first_packet = g * (kShadowGroup / kLanes);
        const int32_t end = minOfInt(batch.count, (g + 1) * kShadowGroup);
        const int32_t packets = (end - g * kShadowGroup + kLanes - 1) / kLanes;
        bool open = false;
        for (int32_t p = 0; p < packets && !open; ++p) {
            const int32_t lanes = minOfInt(kLanes, end - (first_packet + p) * kLanes);
            const uint32_t valid = (1u << lanes) - 1u;
            open = (batch.occluded[first_packet + p] & valid) != valid;
        }
        if (!open) {
            continue;
        }
        int32_t n = 0;
        const int32_t blocks = (ws.chunk.count + kLanes - 1) / kLanes;
        for (int32_t b = 0; b < blocks; ++b) {
            uint32_t mask = call.kernels->shadow_cull(ws.chunk.blocks[b], batch.group_box[g], light);
            while (mask != 0) {
                const int32_t lane = __builtin_ctz(mask);
                mask &= mask - 1;
                ws.list[n++] = static_cast<uint8_t>(b * kLanes + lane);
            }
        }
        if (n == 0) {
            continue;
        }
        for (int32_t p = 0; p < packets; ++p) {
            const int32_t packet = first_packet + p;
            const int32_t base = packet * kLanes;
            const int32_t lanes = minOfInt(kLanes, end - base);
            const uint32_t active =
                ((1u << lanes) - 1u) & ~static_cast<uint32_t>(batch.occluded[packet]);
            if (active == 0) {
                continue;
            }
            const uint32_t hit = call.kernels->shadow_packet(ws.chunk, ws.list, n, light,
                                                             &batch.ox[base], &batch.oy[base],
                                                             &batch.oz[base], active);
            batch.occluded[packet] = static_cast<uint8_t>(batch.occluded[packet] | hit);
            batch.unresolved -= bitCount(hit);
        }
    }
    clearChunk(ws.chunk);
}

// Answers every queued shadow ray, then writes their pixels.
void flushShadows(Workspace& ws, const Call& call) {
    ShadowBatch& batch = ws.batch;
    if (batch.count == 0) {
        return;
    }
    const Vec3 light = call.setup->light;
    Box3 all = emptyBox();
    const int32_t groups = (batch.count + kShadowGroup - 1) / kShadowGroup;
    for (int32_t g = 0; g < groups; ++g) {
        Box3 box = emptyBox();
        const int32_t end = minOfInt(batch.count, (g + 1) * kShadowGroup);
        for (int32_t i = g * kShadowGroup; i < end; ++i) {
            growBox(box, batch.ox[i], batch.oy[i], batch.oz[i]);
        }
        batch.group_box[g] = box;
        growBox(all, box.lo[0], box.lo[1], box.lo[2]);
        growBox(all, box.hi[0], box.hi[1], box.hi[2]);
    }
    for (int32_t p = 0; p < kShadowBatch / kLanes; ++p) {
        batch.occluded[p] = 0;
    }
    batch.unresolved = batch.count;

    // Wild triangles: the walk's own test against every ray.
    for (int32_t w = 0; w < ws.wild_count && batch.unresolved > 0; ++w) {
        const Triangle tri = positionsOnly(loadCorners(*call.mesh, ws.wild[w]));
        for (int32_t i = 0; i < batch.count; ++i) {
            if (rayOccluded(batch, i)) {
                continue;
            }
            Hit hit = emptyHit();
            if (intersectTriangle(Vec3{batch.ox[i], batch.oy[i], batch.oz[i]}, light, tri, &hit) &&
                hit.t < kShadowMaxT) {
                markOccluded(batch, i);
                batch.unresolved -= 1;
            }
        }
    }

    clearChunk(ws.chunk);
    const MeshView& m = *call.mesh;
    const accel::MeshPositions mesh{m.positions, m.position_count, m.indices};
    for (uint32_t k = 0; k < call.triangles && batch.unresolved > 0;) {
        const int32_t count = static_cast<int32_t>(
            call.triangles - k < static_cast<uint32_t>(kLanes) ? call.triangles - k : kLanes);
        uint32_t mask = call.kernels->shadow_load_cull(mesh, k, count, light, all, ws.staging);
        k += static_cast<uint32_t>(count);
        while (mask != 0) {
            const int32_t lane = __builtin_ctz(mask);
            mask &= mask - 1;
            if (ws.wild_count > 0 && !laneTame(ws.staging, lane)) {
                continue;  // tested above, and outside what the cull covers
            }
            if (appendToChunk(ws.chunk, ws.staging, lane)) {
                shadowChunkPass(ws, call);
            }
        }
    }
    if (ws.chunk.count > 0 && batch.unresolved > 0) {
        shadowChunkPass(ws, call);
    }
    clearChunk(ws.chunk);

    for (int32_t i = 0; i < batch.count; ++i) {
        const int32_t x = static_cast<int32_t>(batch.pixel[i] % static_cast<uint32_t>(call.width));
        const int32_t y = static_cast<int32_t>(batch.pixel[i] / static_cast<uint32_t>(call.width));
        Rgb8 color = batch.lit[i];
        if (rayOccluded(batch, i)) {
            color = batch.dark[i];
            call.stats->shadowed_pixels += 1;
        }
        writePixel(call.rgba, call.width, x, y, color);
    }
    batch.count = 0;
}

// ---- Shading ----

Hit rebuildHit(const Call& call, Vec3 direction, uint32_t triangle) {
    const MeshView& m = *call.mesh;
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    const Triangle tri = buildTriangle(m.positions, m.position_count, m.normals, m.normal_count,
                                       m.colors, m.color_count, m.indices[first],
                                       m.indices[first + 1], m.indices[first + 2], call.base_rgb);
    Hit hit = emptyHit();
    (void)intersectTriangle(call.setup->eye, direction, tri, &hit);
    return hit;
}

void shadePixel(Workspace& ws, const Call& call, int32_t x, int32_t y, uint32_t triangle) {
    const RenderSetup& setup = *call.setup;
    const Vec3 direction = primaryDirection(setup, x, y, call.width, call.height);
    const Hit hit = rebuildHit(call, direction, triangle);
    call.stats->hit_pixels += 1;
    const Vec3 normal = barycentricNormal(hit);
    const Vec3 point = hitPoint(setup.eye, direction, hit.t);
    float lambert = lambertTerm(normal, setup.light);
    if (setup.shadows_on && lambert > 0.0f) {
        const Vec3 origin = shadowRayOrigin(point, normal);
        if (accel::shadowOriginBatchable(origin)) {
            ShadowBatch& batch = ws.batch;
            if (batch.count == kShadowBatch) {
                flushShadows(ws, call);
            }
            const int32_t i = batch.count;
            batch.ox[i] = origin.x;
            batch.oy[i] = origin.y;
            batch.oz[i] = origin.z;
            batch.pixel[i] = static_cast<uint32_t>(static_cast<int64_t>(y) * call.width + x);
            batch.lit[i] = shadedColor(setup, hit, lambert);
            batch.dark[i] = shadedColor(setup, hit, 0.0f);
            batch.count = i + 1;
            return;
        }
        const MeshView& m = *call.mesh;
        if (anyHit(m.positions, m.position_count, m.normals, m.normal_count, m.colors,
                   m.color_count, m.indices, m.index_count, origin, setup.light, kShadowMaxT,
                   call.base_rgb)) {
            lambert = 0.0f;
            call.stats->shadowed_pixels += 1;
        }
    }
    writePixel(call.rgba, call.width, x, y, shadedColor(setup, hit, lambert));
}

void shadeAll(Workspace& ws, const Call& call) {
    for (int32_t ty = 0; ty < call.height; ty += kShadeTile) {
        for (int32_t tx = 0; tx < call.width; tx += kShadeTile) {
            const int32_t y1 = minOfInt(call.height, ty + kShadeTile);
            const int32_t x1 = minOfInt(call.width, tx + kShadeTile);
            for (int32_t y = ty; y < y1; ++y) {
                for (int32_t x = tx; x < x1; ++x) {
                    const uint32_t state = loadState(pixelAt(call, x, y));
                    if (!isBackground(state)) {
                        shadePixel(ws, call, x, y, holderOf(state));
                    }
                }
            }
        }
    }
    flushShadows(ws, call);
}

bool cameraCovered(const RenderSetup& setup) {
    return accel::vecWithinMagnitude(setup.eye, accel::kMaxCoordinate) &&
           accel::vecWithinMagnitude(setup.light, accel::kMaxUnitComponent);
}

}  // namespace

bool renderTriangleMajor(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba,
                         int32_t width, int32_t height, Rgb8 base_rgb, kel_render_stats* stats,
                         const Kernels& kernels) {
    ScreenFrame frame;
    if (!cameraCovered(setup) || !makeScreenFrame(setup, width, height, &frame)) {
        return false;
    }
    const int64_t triangles = mesh.index_count < 3 ? 0 : static_cast<int64_t>(mesh.index_count) / 3;
    Workspace ws;
    ws.wild_count = 0;
    ws.batch.count = 0;
    for (int64_t k = 0; k < triangles; ++k) {
        if (!tame(loadCorners(mesh, static_cast<uint32_t>(k)))) {
            if (ws.wild_count == kMaxWildTriangles) {
                return false;
            }
            ws.wild[ws.wild_count++] = static_cast<uint32_t>(k);
        }
    }
    const Call call{&mesh, &setup, rgba, width, height, base_rgb, stats, &kernels,
                    static_cast<uint32_t>(triangles)};
    int32_t next_wild = 0;
    for (uint32_t k = 0; k < call.triangles; ++k) {
        const bool wild = next_wild < ws.wild_count && ws.wild[next_wild] == k;
        next_wild += wild ? 1 : 0;
        coverTriangle(call, frame, k, wild);
    }
    shadeAll(ws, call);
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
