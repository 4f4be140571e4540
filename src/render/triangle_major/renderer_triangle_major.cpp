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
// Shadows. Every shadow ray is answered as the walk's occlusion query would answer it
// (shadow_batch.cpp); an origin beyond kMaxCoordinate is answered by that query itself.
//
// Stack. All working storage is one ShadowWork on this call's stack; the output buffer carries
// the per-pixel state. Nothing is allocated and nothing outlives the call.
#include "render/triangle_major/renderer_triangle_major.h"

#include <initializer_list>

#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/accel_config.h"
#include "render/accel_eligibility.h"
#include "render/shading.h"
#include "render/triangle_major/footprint.h"
#include "render/triangle_major/pixel_state.h"
#include "render/triangle_major/shadow_batch.h"

namespace mellarin {
namespace triangle_major {
namespace {

using accel::kLanes;

// Shading runs through the picture in squares of this side, so that consecutive shadow rays
// start close together and a batch's origins stay near each other.
constexpr int32_t kShadeTile = 16;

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
        uint32_t accepted = rowTest(*call.kernels, cover, x, n, y, t, dx, dy, dz);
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

// ---- Shading ----

Hit rebuildHit(const Call& call, Vec3 direction, uint32_t triangle) {
    const MeshView& m = *call.mesh;
    const int64_t first = static_cast<int64_t>(triangle) * 3;
    const Triangle tri = buildTriangle(m, m.indices[first], m.indices[first + 1],
                                       m.indices[first + 2], call.base_rgb);
    Hit hit = emptyHit();
    (void)intersectTriangle(call.setup->eye, direction, tri, &hit);
    return hit;
}

ShadowCall shadowCall(const Call& call) {
    return ShadowCall{call.mesh,  call.setup,   call.rgba,     call.width,
                      call.stats, call.kernels, call.triangles};
}

void shadePixel(ShadowWork& ws, const Call& call, int32_t x, int32_t y, uint32_t triangle) {
    const RenderSetup& setup = *call.setup;
    const Vec3 direction = primaryDirection(setup, x, y, call.width, call.height);
    const Hit hit = rebuildHit(call, direction, triangle);
    call.stats->hit_pixels += 1;
    const LitHit lit = lightHit(setup, direction, hit);
    bool occluded = false;
    if (lit.needs_shadow_ray) {
        if (accel::shadowOriginBatchable(lit.shadow_origin)) {
            queueShadowRay(ws, shadowCall(call), lit.shadow_origin, x, y,
                           litColor(setup, hit, lit, false), litColor(setup, hit, lit, true));
            return;
        }
        occluded = anyHit(*call.mesh, lit.shadow_origin, setup.light, kShadowMaxT, call.base_rgb);
        call.stats->shadowed_pixels += occluded ? 1 : 0;
    }
    writePixel(call.rgba, call.width, x, y, litColor(setup, hit, lit, occluded));
}

void shadeAll(ShadowWork& ws, const Call& call) {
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
    flushShadowRays(ws, shadowCall(call));
}

bool cameraCovered(const RenderSetup& setup) {
    return accel::vecWithinMagnitude(setup.eye, accel::kMaxCoordinate) &&
           accel::vecWithinMagnitude(setup.light, accel::kMaxUnitComponent);
}

int64_t triangleCount(const MeshView& mesh) {
    return mesh.index_count < 3 ? 0 : static_cast<int64_t>(mesh.index_count) / 3;
}

// The wild triangles in increasing order into wild[], and the box of every other triangle's
// corners into lo, hi; false when there are more than kMaxWildTriangles.
bool listWildTriangles(const MeshView& mesh, uint32_t* wild, int32_t* wild_count, float (&lo)[3],
                       float (&hi)[3]) {
    const int64_t triangles = triangleCount(mesh);
    int32_t count = 0;
    for (int32_t i = 0; i < 3; ++i) {
        lo[i] = accel::kMaxCoordinate;
        hi[i] = -accel::kMaxCoordinate;
    }
    for (int64_t k = 0; k < triangles; ++k) {
        const Corners c = loadCorners(mesh, static_cast<uint32_t>(k));
        if (!tame(c)) {
            if (count == kMaxWildTriangles) {
                return false;
            }
            if (wild != nullptr) {
                wild[count] = static_cast<uint32_t>(k);
            }
            ++count;
            continue;
        }
        for (const Vec3& p : {c.p0, c.p1, c.p2}) {
            lo[0] = minOf(lo[0], p.x);
            lo[1] = minOf(lo[1], p.y);
            lo[2] = minOf(lo[2], p.z);
            hi[0] = maxOf(hi[0], p.x);
            hi[1] = maxOf(hi[1], p.y);
            hi[2] = maxOf(hi[2], p.z);
        }
    }
    *wild_count = count;
    return true;
}

}  // namespace

bool triangleMajorApplies(const MeshView& mesh, const RenderSetup& setup, int32_t width,
                          int32_t height) {
    ScreenFrame frame;
    int32_t wild_count = 0;
    float lo[3];
    float hi[3];
    return cameraCovered(setup) && makeScreenFrame(setup, width, height, &frame) &&
           listWildTriangles(mesh, nullptr, &wild_count, lo, hi);
}

bool renderTriangleMajor(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba,
                         int32_t width, int32_t height, Rgb8 base_rgb, kel_render_stats* stats,
                         const Kernels& kernels) {
    ScreenFrame frame;
    if (!cameraCovered(setup) || !makeScreenFrame(setup, width, height, &frame)) {
        return false;
    }
    ShadowWork ws;
    ws.batch.count = 0;
    ws.runs.count = 0;
    float lo[3];
    float hi[3];
    if (!listWildTriangles(mesh, ws.wild, &ws.wild_count, lo, hi)) {
        return false;
    }
    const int64_t triangles = triangleCount(mesh);
    const Call call{&mesh, &setup,   rgba,
                    width, height,   base_rgb,
                    stats, &kernels, static_cast<uint32_t>(triangles)};
    int32_t next_wild = 0;
    for (uint32_t k = 0; k < call.triangles; ++k) {
        const bool wild = next_wild < ws.wild_count && ws.wild[next_wild] == k;
        next_wild += wild ? 1 : 0;
        coverTriangle(call, frame, k, wild);
    }
    if (setup.shadows_on) {
        buildShadowRuns(mesh, call.triangles, setup.light, lo, hi, kernels, &ws.runs);
    }
    shadeAll(ws, call);
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
