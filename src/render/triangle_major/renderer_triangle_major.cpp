// The triangle-major renderer: visibility, shading and shadows of one call, in that order.
// Why its bytes and counters are the walk's: [exactness T1-T5] (docs/exactness.md).
#include "render/triangle_major/renderer_triangle_major.h"

#include <initializer_list>

#include "geometry/magnitude_limits.h"
#include "geometry/scene_query.h"
#include "render/triangle_major/shading/shading_pass.h"
#include "render/triangle_major/shadows/light_order.h"
#include "render/triangle_major/shadows/light_regions.h"
#include "render/triangle_major/shadows/shadow_batch.h"
#include "render/triangle_major/shared/packed_states.h"
#include "render/triangle_major/shared/pixel_state.h"
#include "render/triangle_major/shared/wild_rays.h"
#include "render/triangle_major/visibility/footprint.h"
#include "render/triangle_major/visibility/footprint_batch.h"
#include "render/triangle_major/visibility/pixel_list.h"

namespace mellarin {
namespace triangle_major {
namespace {

using triangle_major::kLanes;

// The rays of a region when regions are asked for: few, so that small pictures have several.
constexpr int32_t kFewRegionRays = 64;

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
    return vecWithinMagnitude(c.p0, kMaxCoordinate) && vecWithinMagnitude(c.p1, kMaxCoordinate) &&
           vecWithinMagnitude(c.p2, kMaxCoordinate);
}

uint8_t* pixelAt(const Frame& frame, int32_t x, int32_t y) {
    return frame.rgba + 4 * (static_cast<int64_t>(y) * frame.width + x);
}

// ---- Visibility ----

// The walk's replacement rule for pixel (x, y), whose ray `direction` triangle k hits at t.
void coverPixel(const Frame& frame, int32_t x, int32_t y, Vec3 direction, uint32_t k, float t) {
    uint8_t* pixel = pixelAt(frame, x, y);
    const uint32_t state = loadState(pixel);
    if (!isBackground(state)) {
        const Corners holder = loadCorners(*frame.mesh, holderOf(state));
        if (!(t < heldT(*frame.kernels, frame.setup->eye, direction, holder.p0, holder.p1,
                        holder.p2))) {
            return;
        }
    }
    storeState(pixel, holderState(k));
}

// Pixels first .. last of row y for triangle k, eight at a time: the row test and coverPixel's
// rule for each accepted pixel, in the kernel (rowCover).
void coverRow(const Frame& frame, const PrimaryTerms& terms, uint32_t k, int32_t y, int32_t first,
              int32_t last) {
    for (int32_t x = first; x <= last; x += kLanes) {
        rowCover(*frame.kernels, frame, terms, k, x, minOfInt(kLanes, last - x + 1), y);
    }
}

// Every pixel of the picture for a wild triangle, whose footprint the proof does not cover.
// A triangle with a NaN edge (a NaN corner, or equal infinities subtracted; terms holds the
// edges edgeHasNaN would compute) is accepted by every ray with t NaN: it takes every
// free pixel and leaves held ones to their holders, the walk's outcome without testing a ray.
void coverWild(const Frame& frame, uint32_t k, const PrimaryTerms& terms) {
    if (hasNaN(terms.edge1) || hasNaN(terms.edge2)) {
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                uint8_t* pixel = pixelAt(frame, x, y);
                if (isBackground(loadState(pixel))) {
                    storeState(pixel, holderState(k));
                }
            }
        }
        return;
    }
    coverWildTriangle(frame, terms, k);
}

void coverFootprint(const Frame& frame, uint32_t k, const PrimaryTerms& terms,
                    const Footprint& fp) {
    for (int32_t y = fp.row_first; y <= fp.row_last; y += 4) {
        int32_t first[4];
        int32_t last[4];
        uint32_t rows = rowSpans(*frame.kernels, fp, frame.width, y, first, last);
        rows &= fp.row_last - y >= 3 ? 0xFu : (1u << (fp.row_last - y + 1)) - 1u;
        while (rows != 0) {
            const int32_t i = __builtin_ctz(rows);
            rows &= rows - 1;
            coverRow(frame, terms, k, y + i, first[i], last[i]);
        }
    }
}

// ---- Small footprints, through the pixel list ----

// Tests the list's entries eight at a time, then applies the walk's replacement rule to each
// accepted entry in the order the entries were appended (pixel_list.h), and empties the list.
void flushList(const Frame& frame, PixelList& list) {
    const int32_t count = list.pixels;
    for (int32_t e = count; e % kLanes != 0; ++e) {
        list.x[e] = list.x[0];
        list.y[e] = list.y[0];
        list.slot[e] = list.slot[0];
    }
    PrimaryRays rays;
    for (int32_t first = 0; first < count; first += kLanes) {
        const int32_t n = minOfInt(kLanes, count - first);
        uint32_t accepted = listTest(*frame.kernels, frame, list, first, n, &rays);
        while (accepted != 0) {
            const int32_t i = __builtin_ctz(accepted);
            accepted &= accepted - 1;
            const int32_t e = first + i;
            coverPixel(frame, list.x[e], list.y[e], Vec3{rays.dx[i], rays.dy[i], rays.dz[i]},
                       list.triangle[list.slot[e]], rays.t[i]);
        }
    }
    list.pixels = 0;
    list.triangles = 0;
}

// The batch's terms of a lane into a slot of the list, field by field (storeListTerms of
// termsOf, without the copy in between).
void storeListTermsOf(PixelList* list, int32_t slot, const FootprintBatch& batch, int32_t lane) {
    for (int32_t j = 0; j < 3; ++j) {
        list->terms[kEdge1X + j][slot] = batch.edge1[j][lane];
        list->terms[kEdge2X + j][slot] = batch.edge2[j][lane];
        list->terms[kTvecX + j][slot] = batch.tvec[j][lane];
        list->terms[kQvecX + j][slot] = batch.qvec[j][lane];
    }
    list->terms[kTnum][slot] = batch.tnum[lane];
}

// Triangle k, lane `lane` of the batch, with its footprint: rows of at most
// kListFootprintPixels pixels in all go to the list, wider ones are tested row by row after
// the list is flushed (so that every pixel still meets the triangles in index order).
void coverTriangle(const Frame& frame, const FootprintBatch& batch, int32_t lane, uint32_t k,
                   PixelList& list) {
    const int32_t y0 = batch.row_first[lane];
    const int32_t rows_past = batch.row_last[lane] - y0;
    if (rows_past >= 4) {
        flushList(frame, list);
        coverFootprint(frame, k, termsOf(batch, lane), footprintOf(batch, lane));
        return;
    }
    int32_t first[4];
    int32_t last[4];
    uint32_t rows = 1u;
    if (rows_past == 0) {  // a kept footprint of one row has columns, found with the batch
        first[0] = batch.span_first[lane];
        last[0] = batch.span_last[lane];
    } else {
        rows = laneRowSpans(*frame.kernels, batch, lane, frame.width, y0, first, last) &
               ((1u << (rows_past + 1)) - 1u);
    }
    int64_t pixels = 0;
    for (uint32_t r = rows; r != 0; r &= r - 1) {
        const int32_t i = __builtin_ctz(r);
        pixels += static_cast<int64_t>(last[i]) - first[i] + 1;
    }
    if (pixels == 0) {
        return;
    }
    if (pixels > kListFootprintPixels) {
        flushList(frame, list);
        const PrimaryTerms terms = termsOf(batch, lane);
        for (uint32_t r = rows; r != 0; r &= r - 1) {
            const int32_t i = __builtin_ctz(r);
            coverRow(frame, terms, k, y0 + i, first[i], last[i]);
        }
        return;
    }
    if (list.triangles == kListTriangles || list.pixels + pixels > kListPixels) {
        flushList(frame, list);
    }
    const int32_t slot = list.triangles++;
    storeListTermsOf(&list, slot, batch, lane);
    list.triangle[slot] = k;
    for (uint32_t r = rows; r != 0; r &= r - 1) {
        const int32_t i = __builtin_ctz(r);
        for (int32_t x = first[i]; x <= last[i]; ++x) {
            const int32_t e = list.pixels++;
            list.x[e] = x;
            list.y[e] = y0 + i;
            list.slot[e] = slot;
        }
    }
}

// Where the box of the corners grows, when visibility takes it (see coverTriangles): its
// arrays by pointer, passed by value, which keeps growBox's loop free of reloads.
struct GrowingBox {
    float* lo;
    float* hi;
};

// The batch's corners into the box, lane by lane and corner by corner: the order in which
// listWildTriangles takes them, so the box comes out the same, to the sign of a zero.
void growBox(const FootprintBatch& batch, int32_t count, GrowingBox box) {
    for (int32_t lane = 0; lane < count; ++lane) {
        for (int32_t corner = 0; corner < 3; ++corner) {
            for (int32_t i = 0; i < 3; ++i) {
                const float v = batch.corner[corner][i][lane];
                box.lo[i] = minOf(box.lo[i], v);
                box.hi[i] = maxOf(box.hi[i], v);
            }
        }
    }
}

// Every triangle in index order, their footprints four at a time; `wild` lists the wild
// triangles in increasing order. A triangle whose footprint is dropped is rejected by every
// primary ray, so skipping it leaves every pixel as the walk leaves it. With `box` (only when
// no triangle is wild), the box of every corner grows as listWildTriangles would make it.
// Called, not inlined: its batch then takes stack only while visibility runs, not while
// shading does.
__attribute__((noinline)) void coverTriangles(const Frame& frame, const ScreenFrame& screen,
                                              const uint32_t* wild, int32_t wild_count,
                                              const GrowingBox* box) {
    FootprintBatch batch;
    PixelList list;
    list.triangles = 0;
    list.pixels = 0;
    int32_t next_wild = 0;
    for (uint32_t first = 0; first < frame.triangles; first += kFootprintLanes) {
        const int32_t count =
            minOfInt(kFootprintLanes, static_cast<int32_t>(frame.triangles - first));
        uint32_t wild_lanes = 0;
        while (next_wild < wild_count && wild[next_wild] - first < static_cast<uint32_t>(count)) {
            wild_lanes |= 1u << (wild[next_wild] - first);
            ++next_wild;
        }
        const uint32_t lanes = ((1u << count) - 1u) & ~wild_lanes;
        const uint32_t alive = footprints(*frame.kernels, screen, frame.setup->eye, *frame.mesh,
                                          first, count, lanes, &batch);
        if (box != nullptr) {
            growBox(batch, count, *box);
        }
        uint32_t visit = alive | wild_lanes;
        while (visit != 0) {
            const int32_t lane = __builtin_ctz(visit);
            visit &= visit - 1;
            const uint32_t k = first + static_cast<uint32_t>(lane);
            if ((wild_lanes >> lane & 1u) != 0) {
                flushList(frame, list);
                coverWild(frame, k,
                          primaryTerms(frame.setup->eye, cornerOf(batch, 0, lane),
                                       cornerOf(batch, 1, lane), cornerOf(batch, 2, lane)));
            } else {
                coverTriangle(frame, batch, lane, k, list);
            }
        }
    }
    flushList(frame, list);
}

// A light with a NaN component (what normalize makes of a NaN or infinite light) casts no
// shadow ray: n . l is NaN for every normal, and lambertTerm's maxOf(0, NaN) is 0, which does
// not ask for one. Nor does the zero light that normalize makes of a light whose squared length
// overflows: n . l is then zero or NaN. Such a light needs no shadow bounds (whose axes across
// it would be NaN).
bool lightCastsNoShadows(const RenderSetup& setup) {
    const Vec3 l = setup.light;
    return hasNaN(l) || (l.x == 0.0f && l.y == 0.0f && l.z == 0.0f);
}

bool cameraCovered(const RenderSetup& setup) {
    return vecWithinMagnitude(setup.eye, kMaxCoordinate) &&
           (vecWithinMagnitude(setup.light, kMaxUnitComponent) || lightCastsNoShadows(setup));
}

// A ray whose direction has a NaN component accepts every triangle with a NaN t: pvec =
// cross(direction, edge2) has NaN in the two components that take the NaN one, det =
// dot(edge1, pvec) is then NaN whatever the edges, and no comparison of intersectTriangle
// rejects a NaN. The walk keeps the first triangle it accepts when no later t is smaller, and
// none is (t < NaN is false): the pixel is the first triangle's, whatever the eye and the
// mesh. Its hit point is NaN, so a shadow ray, if any, starts beyond the batch's limits and is
// answered by the walk's own query. True when every pixel's ray is such a ray.
bool everyDirectionHasNaN(const RenderSetup& setup, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!hasNaN(primaryDirection(setup, x, y, width, height))) {
                return false;
            }
        }
    }
    return true;
}

int64_t triangleCount(const MeshView& mesh) {
    return mesh.index_count < 3 ? 0 : static_cast<int64_t>(mesh.index_count) / 3;
}

// True when every vertex triple that an index can reach lies within kMaxCoordinate: then no
// triangle is wild (an index past the triples reads (0, 0, 0)). One pass over the positions
// in order, in blocks, instead of three reads through the indices for every triangle.
bool everyVertexTame(const MeshView& mesh) {
    if (mesh.positions == nullptr || mesh.position_count < 3) {
        return true;
    }
    const int64_t floats = static_cast<int64_t>(mesh.position_count) / 3 * 3;
    constexpr int64_t kBlock = 1024;
    for (int64_t start = 0; start < floats; start += kBlock) {
        const int64_t end = floats - start < kBlock ? floats : start + kBlock;
        int32_t outside = 0;
        for (int64_t i = start; i < end; ++i) {
            outside |= withinMagnitude(mesh.positions[i], kMaxCoordinate) ? 0 : 1;
        }
        if (outside != 0) {
            return false;
        }
    }
    return true;
}

// The wild triangles in increasing order into wild[], and the box of every other triangle's
// corners into lo, hi; false when there are more than kMaxWildTriangles.
bool listWildTriangles(const MeshView& mesh, uint32_t* wild, int32_t* wild_count, float (&lo)[3],
                       float (&hi)[3]) {
    const int64_t triangles = triangleCount(mesh);
    int32_t count = 0;
    for (int32_t i = 0; i < 3; ++i) {
        lo[i] = kMaxCoordinate;
        hi[i] = -kMaxCoordinate;
    }
    for (int64_t k = 0; k < triangles; ++k) {
        const Corners c = loadCorners(mesh, static_cast<uint32_t>(k));
        if (!tame(c)) {
            if (count == kMaxWildTriangles) {
                return false;
            }
            wild[count] = static_cast<uint32_t>(k);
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

// Whether at most kMaxWildTriangles triangles are wild: listWildTriangles's answer without
// the list and the box, stopping at the first one too many.
bool wildTrianglesFit(const MeshView& mesh) {
    const int64_t triangles = triangleCount(mesh);
    int32_t count = 0;
    for (int64_t k = 0; k < triangles; ++k) {
        if (!tame(loadCorners(mesh, static_cast<uint32_t>(k))) && ++count > kMaxWildTriangles) {
            return false;
        }
    }
    return true;
}

// Packs the pixel states and sorts the triangles across the light into the room that frees;
// false, with nothing changed, when the fields or the sorted triangles do not fit.
bool reorderAcrossLight(const Frame& frame, const ShadowRuns& runs, const float (&lo)[3],
                        const float (&hi)[3], PackedStates* packed, LightOrder* sorted) {
    const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
    const int64_t room = roomPastPackedStates(frame.triangles, pixels);
    if (room < lightOrderMinBytes(frame.triangles)) {
        return false;
    }
    *packed = packStates(frame.rgba, pixels, packedStateBits(frame.triangles));
    const int64_t used = 4 * pixels - room;
    return sortAcrossLight(*frame.mesh, frame.triangles, runs.axis, lo, hi, frame.rgba + used, room,
                           sorted);
}

}  // namespace

void coverTrianglesWithBox(const Frame& frame, const ScreenFrame& screen, uint32_t* wild,
                           int32_t* wild_count, CornerBox* box) {
    // Without wild vertices the list is empty and the box, needed by shadows only, is taken
    // on the way through visibility; otherwise a pass of its own makes both.
    const bool tame = everyVertexTame(*frame.mesh);
    if (tame) {
        *wild_count = 0;
        for (int32_t i = 0; i < 3; ++i) {
            box->lo[i] = kMaxCoordinate;
            box->hi[i] = -kMaxCoordinate;
        }
    } else {
        listWildTriangles(*frame.mesh, wild, wild_count, box->lo, box->hi);  // fits: takesCall
    }
    const GrowingBox growing{box->lo, box->hi};
    coverTriangles(frame, screen, wild, *wild_count,
                   tame && frame.setup->shadows_on ? &growing : nullptr);
}

bool takesCall(const MeshView& mesh, const RenderSetup& setup, int32_t width, int32_t height) {
    ScreenFrame screen;
    if (!cameraCovered(setup) || !makeScreenFrame(setup, width, height, &screen)) {
        return everyDirectionHasNaN(setup, width, height);
    }
    return everyVertexTame(mesh) || wildTrianglesFit(mesh);
}

void renderTriangleMajor(const Frame& frame, ShadowStrategy shadows) {
    // takesCall holds: either the camera is covered or every direction has a NaN component,
    // and the wild triangles fit their list.
    const MeshView& mesh = *frame.mesh;
    const RenderSetup& setup = *frame.setup;
    ScreenFrame screen;
    const bool covered =
        cameraCovered(setup) && makeScreenFrame(setup, frame.width, frame.height, &screen);
    ShadowWork ws;
    layOutShadowWork(ws, ShadowStreaming::kLeaves);
    ws.runs.count = 0;
    if (!covered) {
        // Every pixel is the first triangle's (everyDirectionHasNaN), and no shadow ray is
        // queued: each starts at a NaN point.
        ws.wild_count = 0;
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                storeState(pixelAt(frame, x, y), holderState(0));
            }
        }
        shadeHeldPixels(ws, frame);
        return;
    }
    CornerBox box;
    coverTrianglesWithBox(frame, screen, ws.wild, &ws.wild_count, &box);
    const float(&lo)[3] = box.lo;
    const float(&hi)[3] = box.hi;
    PackedStates packed;
    LightOrder sorted;
    Frame shadow_frame = frame;
    if (setup.shadows_on && !lightCastsNoShadows(setup)) {
        const Kernels& kernels = *frame.kernels;
        buildShadowRuns(mesh, nullptr, frame.triangles, setup.light, lo, hi, kernels, &ws.runs);
        ShadowStreaming streaming = shadows == ShadowStrategy::kLeaves
                                        ? ShadowStreaming::kLeaves
                                        : chooseShadowStreaming(ws.runs);
        // An order without locality is sorted across the light, where the output buffer has
        // the room; the runs are then built again over the new order.
        const bool wanted =
            shadows == ShadowStrategy::kLightOrder ||
            (shadows == ShadowStrategy::kChosen && streaming == ShadowStreaming::kWholeGroups &&
             meanLeafCover(ws.runs) >= kLightOrderCover);
        if (wanted && reorderAcrossLight(frame, ws.runs, lo, hi, &packed, &sorted)) {
            shadow_frame.sorted = &sorted;
            shadow_frame.packed = &packed;
            buildShadowRuns(sorted.mesh, sorted.order, frame.triangles, setup.light, lo, hi,
                            kernels, &ws.runs);
            streaming = chooseShadowStreaming(ws.runs);
        }
        if (streaming != ws.streaming) {
            layOutShadowWork(ws, streaming);  // no ray is queued yet
        }
    }
    // Without the light order, many triangles to a pixel are answered region by region across
    // the light, where the buffer has the room for each pixel's region.
    const bool by_regions =
        setup.shadows_on && !lightCastsNoShadows(setup) && shadow_frame.packed == nullptr &&
        (shadows == ShadowStrategy::kLightRegions ||
         (shadows != ShadowStrategy::kLeaves &&
          lightRegionsPay(frame.triangles, static_cast<int64_t>(frame.width) * frame.height,
                          ws.streaming)));
    const int32_t region_rays = shadows == ShadowStrategy::kLightRegions ? kFewRegionRays : 0;
    if (by_regions && lightRegionsFit(ws, shadow_frame, region_rays)) {
        const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
        packed = packStates(frame.rgba, pixels, packedStateBits(frame.triangles));
        shadow_frame.packed = &packed;
        if (!shadeByLightRegions(ws, shadow_frame, region_rays)) {
            shadeHeldPixels(ws, shadow_frame);  // more rays than the regions hold
        }
    } else {
        shadeHeldPixels(ws, shadow_frame);
    }
    if (shadow_frame.packed != nullptr) {
        paintPackedPixels(shadow_frame);
    }
}

}  // namespace triangle_major
}  // namespace mellarin
