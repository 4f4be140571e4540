// Shadow rays answered in batches. Why every occluded ray is found: [exactness B1-B5, B7]
// (docs/exactness.md).
#include "render/triangle_major/shadows/shadow_batch.h"

#include <cmath>
#include <cstddef>

#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"
#include "math/pixel.h"
#include "render/shading.h"
#include "render/triangle_major/shared/wild_rays.h"

namespace mellarin {
namespace triangle_major {
namespace {

using triangle_major::Box3;
using triangle_major::kLanes;

// The batch's grid: cell (i, j) covers origins with across_a in the i-th of kShadowGridSide
// equal parts of [a0, a0 + side_a * kShadowGridSide), likewise b.
struct Grid {
    double a0;
    double b0;
    double inv_a;
    double inv_b;
    double a1;  // the extents of the origins across and along the light
    double b1;
    double along_lo;
    // Per axis the larger magnitude of the origins' box ends, for the triangles' widening.
    double magnitude[3];
};

// A rectangle of the grid's cells.
struct Cells {
    int8_t ia0;
    int8_t ia1;
    int8_t ib0;
    int8_t ib1;
};

// A rectangle of the grid's cells answered as a batch of its own: its origins' boxes in space
// and in light space, and its lowest along-light coordinate (of the stored floats).
struct Window {
    int32_t ia0;
    int32_t ia1;
    int32_t ib0;
    int32_t ib1;
    Box3 all;
    LightSpaceBox space;
    double along_lo;
    // What a triangle's footprint is widened by beyond its delta (see the top of this file).
    double slack;
    float axis[3][3];  // the light-space axes in float, for the footprint cull
};

// floor((value - origin) * inv) clamped to the grid, with NaN in cell 0 (clampedFloor).
int32_t cellOf(double value, double origin, double inv) {
    return clampedFloor((value - origin) * inv, kShadowGridSide - 1);
}

int32_t minOfInt(int32_t a, int32_t b) {
    return b < a ? b : a;
}

// The box of origins grown by origin i of the batch.
void growBox(Box3& box, const ShadowBatch& batch, int32_t i) {
    box.lo[0] = minOf(box.lo[0], batch.ox[i]);
    box.lo[1] = minOf(box.lo[1], batch.oy[i]);
    box.lo[2] = minOf(box.lo[2], batch.oz[i]);
    box.hi[0] = maxOf(box.hi[0], batch.ox[i]);
    box.hi[1] = maxOf(box.hi[1], batch.oy[i]);
    box.hi[2] = maxOf(box.hi[2], batch.oz[i]);
}

// The mesh and order the runs were built over (Frame::sorted).
const MeshView& streamedMesh(const Frame& frame) {
    return frame.sorted != nullptr ? frame.sorted->mesh : *frame.mesh;
}

const uint32_t* streamedOrder(const Frame& frame) {
    return frame.sorted != nullptr ? frame.sorted->order : nullptr;
}

void markOccluded(ShadowBatch& batch, int32_t i) {
    batch.occluded[i] = 1;
    batch.unresolved -= 1;
}

// What a leaf's tests cost a batch, in triangles streamed (measured on meshes with leaves of
// 8 triangles, where the two ways cost about the same for an ordered sphere).
constexpr double kLeafTestCost = 4.0;

// The share of a window's narrower extent across the light (plus the group's spread on each
// side) up to which leaves share bounds when whole groups are streamed.
constexpr double kSharedBoundsShare = 1.0 / 16.0;

// Consecutive groups merged into one where whole groups are streamed, and how much larger than
// their own boxes the merged ones may be on average.
constexpr int32_t kGroupMerge = 8;
constexpr double kMergeGrowth = 1.5;

// Windows a batch is cut into at most (planWindows), two per level.
constexpr int32_t kMaxWindowDepth = 3;
constexpr int32_t kMaxWindows = 1 << kMaxWindowDepth;

void cornersOf(const triangle_major::ShadowBlock& block, int32_t lane, Vec3 (&p)[3]) {
    p[0] = Vec3{block.p0[0][lane], block.p0[1][lane], block.p0[2][lane]};
    p[1] = Vec3{block.p1[0][lane], block.p1[1][lane], block.p1[2][lane]};
    p[2] = Vec3{block.p2[0][lane], block.p2[1][lane], block.p2[2][lane]};
}

// The first of rows ib0 .. ib1 that holds an origin in cells ia0 .. ia1 (ib1 + 1 for none):
// the rows before it would test nothing, and a triangle without one (most of those that reach
// here where triangles outnumber the rays) needs neither the selection's ends nor its terms.
int32_t firstRowWithRays(const ShadowBatch& batch, int32_t ia0, int32_t ia1, int32_t ib0,
                         int32_t ib1) {
    int32_t row = ib0;
    while (row <= ib1 && batch.cell_start[row * kShadowGridSide + ia1 + 1] <=
                             batch.cell_start[row * kShadowGridSide + ia0]) {
        ++row;
    }
    return row;
}

// The origins in the window's cells `cells` spans (shadowCellField) within
// the triangle's footprint widened by `widen` across the light and along it and by `behind`
// more along it, tested exactly.
void testCells(ShadowWork& work, const Frame& frame, const triangle_major::ShadowBlock& block,
               int32_t lane, double widen, double behind, int32_t cells) {
    ShadowBatch& batch = work.batch;
    const int32_t ia0 = shadowCellField(cells, 0);
    const int32_t ia1 = shadowCellField(cells, 1);
    const int32_t ib1 = shadowCellField(cells, 3);
    const int32_t first_row = firstRowWithRays(batch, ia0, ia1, shadowCellField(cells, 2), ib1);
    if (first_row > ib1) {
        return;
    }
    const ShadowRunRays rays{batch.across_a, batch.across_b, batch.along,   batch.ox,
                             batch.oy,       batch.oz,       batch.occluded};
    Vec3 p[3];
    cornersOf(block, lane, p);
    // The ray-independent terms, computed with the first ray selected (most triangles have
    // none).
    LazyShadowTerms terms;
    terms.triangle = p;
    terms.light = frame.setup->light;
    terms.state = 0;
    // The same comparisons with float ends: for a float x, x < a_lo exactly when x < the
    // smallest float at least a_lo, and x > a_hi exactly when x > the largest float at most it.
    const ShadowRaySelect select{
        {floatUp(static_cast<double>(block.across_lo[0][lane]) - widen),
         floatUp(static_cast<double>(block.across_lo[1][lane]) - widen)},
        {floatDown(static_cast<double>(block.across_hi[0][lane]) + widen),
         floatDown(static_cast<double>(block.across_hi[1][lane]) + widen)},
        floatDown(static_cast<double>(block.along_hi[lane]) + widen + behind)};
    for (int32_t ib = first_row; ib <= ib1 && terms.state != 2; ++ib) {
        // The cells ia0 .. ia1 of a row hold consecutive rays.
        const int32_t s0 = batch.cell_start[ib * kShadowGridSide + ia0];
        const int32_t s1 = batch.cell_start[ib * kShadowGridSide + ia1 + 1];
        if (s1 > s0) {
            batch.unresolved -= shadowRunTest(*frame.kernels, rays, s0, s1, select, &terms);
        }
    }
}

// For a triangle of a leaf without usable bounds, its own: false when no origin of the window
// can be occluded by it or, where it has no usable footprint, after testing every one;
// otherwise its widening across the light and along it, its further widening along it, and the
// window's cells its footprint spans, as the cell kernel packs them (shadowCellField). Not inlined:
// it leaves the stack before the rays are tested.
__attribute__((noinline)) bool ownCellsOf(ShadowWork& work, const Frame& frame, const Grid& grid,
                                          const Window& window,
                                          const triangle_major::ShadowBlock& block, int32_t lane,
                                          double* widen_out, double* behind_out, int32_t* cells) {
    ShadowBatch& batch = work.batch;
    const Box3& all = window.all;
    Vec3 p[3];
    cornersOf(block, lane, p);
    const Vec3 e1{block.e1[0][lane], block.e1[1][lane], block.e1[2][lane]};
    const Vec3 e2{block.e2[0][lane], block.e2[1][lane], block.e2[2][lane]};
    double per_distance = 0.0;
    double reach = 0.0;
    if (!shadowReach(e1, e2, frame.setup->light, &per_distance, &reach)) {
        return false;
    }
    double distance = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const float c[3] = {(&p[0].x)[i], (&p[1].x)[i], (&p[2].x)[i]};
        const double lo = static_cast<double>(minOf(minOf(c[0], c[1]), c[2]));
        const double hi = static_cast<double>(maxOf(maxOf(c[0], c[1]), c[2]));
        const double d1 = std::fabs(static_cast<double>(all.hi[i]) - lo);
        const double d2 = std::fabs(hi - static_cast<double>(all.lo[i]));
        distance = d1 > distance ? d1 : distance;
        distance = d2 > distance ? d2 : distance;
    }
    double behind = 0.0;
    const double delta = shadowDelta(per_distance, reach, distance * (1.0 + 1e-9), &behind);
    if (!(delta < 1e30)) {
        // No usable footprint: every ray of the window.
        ShadowTerms terms;
        if (!shadowTerms(p[0], p[1], p[2], frame.setup->light, &terms)) {
            return false;  // intersectTriangle rejects its determinant for every ray
        }
        for (int32_t ib = window.ib0; ib <= window.ib1; ++ib) {
            for (int32_t ia = window.ia0; ia <= window.ia1; ++ia) {
                const int32_t cell = ib * kShadowGridSide + ia;
                for (int32_t i = batch.cell_start[cell]; i < batch.cell_start[cell + 1]; ++i) {
                    if (batch.occluded[i] == 0 &&
                        shadowOccludes(terms, Vec3{batch.ox[i], batch.oy[i], batch.oz[i]})) {
                        markOccluded(batch, i);
                    }
                }
            }
        }
        return false;
    }
    const double widen = delta + window.slack;
    const double a_lo = static_cast<double>(block.across_lo[0][lane]) - widen;
    const double a_hi = static_cast<double>(block.across_hi[0][lane]) + widen;
    const double b_lo = static_cast<double>(block.across_lo[1][lane]) - widen;
    const double b_hi = static_cast<double>(block.across_hi[1][lane]) + widen;
    if (a_hi < grid.a0 || a_lo > grid.a1 || b_hi < grid.b0 || b_lo > grid.b1) {
        return false;
    }
    // Along the light: a ray's origin o can be occluded only if l . o - m_t (1 + 1e-6) <=
    // max l . p + delta [exactness R4].
    const double behind_term = behind * (1.0 + 1e-6);
    const double l_hi = static_cast<double>(block.along_hi[lane]) + widen + behind_term;
    if (l_hi < window.along_lo) {
        return false;
    }
    // Only the window's cells: the other origins are answered with their own windows.
    *widen_out = widen;
    *behind_out = behind_term;
    *cells = static_cast<int32_t>(
        static_cast<uint32_t>(maxOf(cellOf(a_lo, grid.a0, grid.inv_a), window.ia0)) |
        static_cast<uint32_t>(minOfInt(cellOf(a_hi, grid.a0, grid.inv_a), window.ia1)) << 8 |
        static_cast<uint32_t>(maxOf(cellOf(b_lo, grid.b0, grid.inv_b), window.ib0)) << 16 |
        static_cast<uint32_t>(minOfInt(cellOf(b_hi, grid.b0, grid.inv_b), window.ib1)) << 24);
    return true;
}

bool laneTame(const triangle_major::ShadowBlock& block, int32_t lane) {
    const float limit = kMaxCoordinate;
    for (int32_t i = 0; i < 3; ++i) {
        if (!withinMagnitude(block.p0[i][lane], limit) ||
            !withinMagnitude(block.p1[i][lane], limit) ||
            !withinMagnitude(block.p2[i][lane], limit)) {
            return false;
        }
    }
    return true;
}

// One queued ray's fields, for sorting the batch in place.
struct OriginRecord {
    float ox;
    float oy;
    float oz;
    float across_a;
    float across_b;
    float along;
    uint32_t pixel;
    Rgb8 dark;

    static OriginRecord take(const ShadowBatch& b, int32_t i) {
        return OriginRecord{b.ox[i],       b.oy[i],    b.oz[i],    b.across_a[i],
                            b.across_b[i], b.along[i], b.pixel[i], b.dark[i]};
    }
    void put(ShadowBatch& b, int32_t i) const {
        b.ox[i] = ox;
        b.oy[i] = oy;
        b.oz[i] = oz;
        b.across_a[i] = across_a;
        b.across_b[i] = across_b;
        b.along[i] = along;
        b.pixel[i] = pixel;
        b.dark[i] = dark;
    }
};

// Sorts the batch's rays by grid cell (cell c holds rays cell_start[c] .. cell_start[c + 1] - 1).
Grid sortIntoGrid(ShadowBatch& batch) {
    float a0 = batch.across_a[0];
    float a1 = a0;
    float b0 = batch.across_b[0];
    float b1 = b0;
    for (int32_t i = 1; i < batch.count; ++i) {
        a0 = minOf(a0, batch.across_a[i]);
        a1 = maxOf(a1, batch.across_a[i]);
        b0 = minOf(b0, batch.across_b[i]);
        b1 = maxOf(b1, batch.across_b[i]);
    }
    const double span_a = static_cast<double>(a1) - static_cast<double>(a0);
    const double span_b = static_cast<double>(b1) - static_cast<double>(b0);
    float l0 = batch.along[0];
    for (int32_t i = 1; i < batch.count; ++i) {
        l0 = minOf(l0, batch.along[i]);
    }
    const Grid grid{static_cast<double>(a0),
                    static_cast<double>(b0),
                    span_a > 0.0 ? kShadowGridSide / span_a : 0.0,
                    span_b > 0.0 ? kShadowGridSide / span_b : 0.0,
                    static_cast<double>(a1),
                    static_cast<double>(b1),
                    static_cast<double>(l0),
                    {0.0, 0.0, 0.0}};
    uint16_t count[kShadowCells] = {};
    uint16_t cell[kMaxWideShadowBatch];
    for (int32_t i = 0; i < batch.count; ++i) {
        cell[i] = static_cast<uint16_t>(
            cellOf(static_cast<double>(batch.across_b[i]), grid.b0, grid.inv_b) * kShadowGridSide +
            cellOf(static_cast<double>(batch.across_a[i]), grid.a0, grid.inv_a));
        count[cell[i]] += 1;
    }
    batch.cell_start[0] = 0;
    for (int32_t c = 0; c < kShadowCells; ++c) {
        batch.cell_start[c + 1] = static_cast<uint16_t>(batch.cell_start[c] + count[c]);
        count[c] = batch.cell_start[c];
    }
    // The rays into cell order in place: cell[i] becomes ray i's place, and each cycle of the
    // permutation is followed once (occluded[] marks the places filled, and is cleared after).
    for (int32_t i = 0; i < batch.count; ++i) {
        cell[i] = count[cell[i]]++;
    }
    for (int32_t start = 0; start < batch.count; ++start) {
        if (batch.occluded[start] != 0) {
            continue;
        }
        OriginRecord carried = OriginRecord::take(batch, start);
        int32_t place = cell[start];
        while (place != start) {
            const OriginRecord displaced = OriginRecord::take(batch, place);
            carried.put(batch, place);
            batch.occluded[place] = 1;
            carried = displaced;
            place = cell[place];
        }
        carried.put(batch, start);
        batch.occluded[start] = 1;
    }
    for (int32_t i = 0; i < batch.count + kLanes; ++i) {
        batch.occluded[i] = 0;  // and the readable entries past the batch
    }
    for (int32_t i = batch.count; i < batch.count + kLanes; ++i) {
        batch.ox[i] = 0.0f;
        batch.oy[i] = 0.0f;
        batch.oz[i] = 0.0f;
        batch.across_a[i] = 0.0f;
        batch.across_b[i] = 0.0f;
        batch.along[i] = 0.0f;
    }
    return grid;
}

// Splits the occupied cells of the window [ia0, ia1] x [ib0, ib1] into windows: a window whose
// occupied cells fill less than 1 / sparse of their bounding rectangle (origins in far-apart
// places) is cut in two across its longer side, so that each part's boxes stay tight.
void planWindows(const ShadowBatch& batch, int32_t sparse, int32_t ia0, int32_t ia1, int32_t ib0,
                 int32_t ib1, int32_t depth, Cells* windows, int32_t* count) {
    int32_t lo_a = kShadowGridSide;
    int32_t hi_a = -1;
    int32_t lo_b = kShadowGridSide;
    int32_t hi_b = -1;
    int32_t occupied = 0;
    for (int32_t ib = ib0; ib <= ib1; ++ib) {
        for (int32_t ia = ia0; ia <= ia1; ++ia) {
            const int32_t cell = ib * kShadowGridSide + ia;
            if (batch.cell_start[cell + 1] > batch.cell_start[cell]) {
                lo_a = minOfInt(lo_a, ia);
                hi_a = maxOf(hi_a, ia);
                lo_b = minOfInt(lo_b, ib);
                hi_b = maxOf(hi_b, ib);
                occupied += 1;
            }
        }
    }
    if (occupied == 0) {
        return;
    }
    const int32_t side_a = hi_a - lo_a + 1;
    const int32_t side_b = hi_b - lo_b + 1;
    if (depth == kMaxWindowDepth || sparse * occupied >= side_a * side_b) {
        windows[*count] = Cells{static_cast<int8_t>(lo_a), static_cast<int8_t>(hi_a),
                                static_cast<int8_t>(lo_b), static_cast<int8_t>(hi_b)};
        *count += 1;
        return;
    }
    if (side_a >= side_b) {
        const int32_t mid = (lo_a + hi_a) / 2;
        planWindows(batch, sparse, lo_a, mid, lo_b, hi_b, depth + 1, windows, count);
        planWindows(batch, sparse, mid + 1, hi_a, lo_b, hi_b, depth + 1, windows, count);
    } else {
        const int32_t mid = (lo_b + hi_b) / 2;
        planWindows(batch, sparse, lo_a, hi_a, lo_b, mid, depth + 1, windows, count);
        planWindows(batch, sparse, lo_a, hi_a, mid + 1, hi_b, depth + 1, windows, count);
    }
}

// The window's boxes from its origins (in light space as [exactness R5] has it:
// from the stored float coordinates, each within 6e-8 |o|_1 of the exact one); returns how many
// of them are still unanswered.
int32_t fillWindow(const ShadowRuns& runs, const ShadowBatch& batch, const Grid& grid,
                   Window* window) {
    const float m = kMaxCoordinate;
    Box3 all{{m, m, m}, {-m, -m, -m}};
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    int32_t unresolved = 0;
    for (int32_t ib = window->ib0; ib <= window->ib1; ++ib) {
        // The cells ia0 .. ia1 of a row hold consecutive rays.
        const int32_t s1 = batch.cell_start[ib * kShadowGridSide + window->ia1 + 1];
        for (int32_t i = batch.cell_start[ib * kShadowGridSide + window->ia0]; i < s1; ++i) {
            growBox(all, batch, i);
            const float c[3] = {batch.across_a[i], batch.across_b[i], batch.along[i]};
            for (int32_t k = 0; k < 3; ++k) {
                lo[k] = minOf(lo[k], c[k]);
                hi[k] = maxOf(hi[k], c[k]);
            }
            unresolved += batch.occluded[i] == 0 ? 1 : 0;
        }
    }
    LightSpaceBox& box = window->space;
    box.magnitude = grid.magnitude[0] + grid.magnitude[1] + grid.magnitude[2];
    const double slack = 7e-8 * box.magnitude + 1e-44;
    for (int32_t k = 0; k < 3; ++k) {
        box.lo[k] = static_cast<double>(lo[k]) - slack;
        box.hi[k] = static_cast<double>(hi[k]) + slack;
    }
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t i = 0; i < 3; ++i) {
            window->axis[k][i] = static_cast<float>(runs.axis[k][i]);
        }
    }
    window->all = all;
    window->along_lo = static_cast<double>(lo[kAlong]);
    window->slack = 1e-7 * (box.magnitude + 3.0 * runs.magnitude) + 3e-7 * runs.magnitude + 1e-30;
    return unresolved;
}

// The footprint cull's bounds (triangle_major::ShadowFootprint) for the triangles of a leaf whose
// test gave `delta` and `behind`, against the window's origins: [exactness R4] for each
// triangle, its corners' exact light-space coordinates replaced by the kernel's float ones
// (within 3e-7 |p|_1 <= 3e-7 magnitude of them), and 1e-12 of the magnitudes and a relative
// 1e-9 for the double arithmetic here, each end rounded outwards to float.
triangle_major::ShadowFootprint leafFootprint(const ShadowRuns& runs, const Window& window,
                                              double delta, double behind) {
    triangle_major::ShadowFootprint f;
    __builtin_memcpy(f.axis, window.axis, sizeof(f.axis));
    const LightSpaceBox& space = window.space;
    if (!(delta < 1e30)) {
        f.lo[0] = f.lo[1] = f.along_lo = -HUGE_VALF;
        f.hi[0] = f.hi[1] = HUGE_VALF;
        return f;
    }
    const double widen = delta * (1.0 + 1e-9) + 3e-7 * runs.magnitude +
                         1e-12 * (runs.magnitude + space.magnitude) + 1e-300;
    for (int32_t i = 0; i < 2; ++i) {
        f.lo[i] = floatDown(space.lo[i] - widen);
        f.hi[i] = floatUp(space.hi[i] + widen);
    }
    f.along_lo = floatDown(space.lo[kAlong] - behind * (1.0 + 1e-6) - widen);
    return f;
}

// Triangles whose first corners shadowNear tests at once.
constexpr int32_t kNearRun = 64;

// A run of triangles' bounds against a window: delta and behind for each of them (or infinite:
// their own), the footprint they give, and that footprint widened by the group's spread.
struct RunBounds {
    double delta;
    double behind;
    triangle_major::ShadowFootprint footprint;
    triangle_major::ShadowFootprint near;
};

// `with_near`: for runs longer than kLanes, the only ones whose first corners are tested.
RunBounds runBounds(const ShadowWork& work, const Window& window, int32_t g, double delta,
                    double behind, bool with_near = true) {
    RunBounds bounds;
    bounds.delta = delta;
    bounds.behind = behind;
    bounds.footprint = leafFootprint(work.runs, window, delta, behind);
    bounds.near = with_near ? firstCornerFootprint(bounds.footprint, work.runs.group[g].spread)
                            : bounds.footprint;
    return bounds;
}

// The triangles of `mask`, loaded in the staging block, each tested exactly.
void testKept(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window,
              const RunBounds& bounds, uint32_t mask) {
    ShadowBatch& batch = work.batch;
    // With the leaf's bounds for all of them, the footprints' ends, the ones wholly past the
    // rays and the cells eight lanes at once (along the light a ray's origin o can be occluded
    // only if l . o - m_t (1 + 1e-6) <= max l . p + delta [exactness R4]); a leaf without
    // usable bounds, each triangle its own.
    double widen = bounds.delta + window.slack;
    double behind = bounds.behind * (1.0 + 1e-6);
    int32_t cells[kLanes];
    if (bounds.delta < 1e30) {
        const triangle_major::ShadowCellQuery query{
            grid.a0,
            grid.b0,
            grid.inv_a,
            grid.inv_b,
            grid.a1,
            grid.b1,
            window.along_lo,
            widen,
            behind,
            static_cast<double>(kShadowGridSide - 1),
            {static_cast<double>(window.ia0), static_cast<double>(window.ia1),
             static_cast<double>(window.ib0), static_cast<double>(window.ib1)}};
        mask = shadowCells(*frame.kernels, work.staging, mask, query, cells);
    }
    while (mask != 0 && batch.unresolved > 0) {
        const int32_t lane = __builtin_ctz(mask);
        mask &= mask - 1;
        if (work.wild_count > 0 && !laneTame(work.staging, lane)) {
            continue;  // tested on their own, and outside what the culls cover
        }
        if (!(bounds.delta < 1e30) && !ownCellsOf(work, frame, grid, window, work.staging, lane,
                                                  &widen, &behind, &cells[lane])) {
            continue;
        }
        testCells(work, frame, work.staging, lane, widen, behind, cells[lane]);
    }
}

// The listed triangles (at most eight) through the footprint and interval culls, and each one
// kept tested exactly (in a frame beside the cull's, not below it).
void testListed(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window,
                const RunBounds& bounds, const uint32_t* listed, int32_t count) {
    const uint32_t mask =
        shadowLoadCull(*frame.kernels, streamedMesh(frame), listed, count, frame.setup->light,
                       window.all, bounds.footprint, work.staging);
    if (mask != 0) {
        testKept(work, frame, grid, window, bounds, mask);
    }
}

// Every triangle at positions [first, end) of the frame's order that the interval cull keeps,
// through its footprint test; triangles whose first corners lie outside the footprint widened by
// the group's spread are dropped without loading their other corners, and the others are gathered
// eight at a time, so that each load fills its lanes.
void streamTriangles(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window,
                     const RunBounds& bounds, uint32_t first, uint32_t end) {
    ShadowBatch& batch = work.batch;
    // A leaf of one run of eight has passed its own box test: there the first corners would
    // cost more than they save.
    const bool by_first_corner = end - first > static_cast<uint32_t>(kLanes);
    const uint32_t* order = streamedOrder(frame);
    uint32_t listed[kLanes];
    int32_t listed_count = 0;
    for (uint32_t run = first; run < end && batch.unresolved > 0; run += kNearRun) {
        const int32_t run_count = static_cast<int32_t>(
            end - run < static_cast<uint32_t>(kNearRun) ? end - run : kNearRun);
        uint64_t near_lanes = by_first_corner
                                  ? shadowNear(*frame.kernels, streamedMesh(frame), order, run,
                                               run_count, bounds.near)
                                  : (uint64_t{1} << run_count) - 1u;  // run_count <= kLanes here
        while (near_lanes != 0) {
            listed[listed_count] =
                triangleAt(order, run + static_cast<uint32_t>(__builtin_ctzll(near_lanes)));
            near_lanes &= near_lanes - 1;
            if (++listed_count == kLanes) {
                testListed(work, frame, grid, window, bounds, listed, listed_count);
                listed_count = 0;
                if (batch.unresolved == 0) {
                    return;
                }
            }
        }
    }
    if (listed_count > 0 && batch.unresolved > 0) {
        testListed(work, frame, grid, window, bounds, listed, listed_count);
    }
}

// The triangles of leaf j (in group g).
void streamLeaf(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window,
                int32_t g, int32_t j, double delta, double behind) {
    const uint32_t length = work.runs.leaf_length;
    const uint32_t first = static_cast<uint32_t>(j) * length;
    const uint32_t end = frame.triangles - first < length ? frame.triangles : first + length;
    const bool with_near = end - first > static_cast<uint32_t>(kLanes);
    streamTriangles(work, frame, grid, window, runBounds(work, window, g, delta, behind, with_near),
                    first, end);
}

// The bounds for the triangles of group g whose leaf carries per-distance code `code`, at the
// group's distance from the window (every such triangle lies in the group's box).
RunBounds codeBounds(const ShadowWork& work, const Window& window, int32_t g,
                     const GroupReach& reach, int32_t code) {
    double behind = 0.0;
    const double delta =
        shadowDelta(shadowLeafPerDistance(code), static_cast<double>(work.runs.group[g].reach),
                    reach.distance, &behind);
    return runBounds(work, window, g, delta, behind);
}

// The highest leaf code whose bounds widen a footprint by at most `widening` at the group's
// distance from the window, or -1 for none (the widening grows with the code).
int32_t highestCodeWithin(const ShadowWork& work, int32_t g, const GroupReach& reach,
                          double widening) {
    int32_t lo = -1;   // within
    int32_t hi = 255;  // beyond (no leaf carries 255)
    const double fixed = static_cast<double>(work.runs.group[g].reach);
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        double behind = 0.0;
        const double delta =
            shadowDelta(shadowLeafPerDistance(mid), fixed, reach.distance, &behind);
        if (delta <= widening) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The triangles of group g's leaves that a shadow ray can hit. Each leaf's per-distance code
// gives bounds at the group's distance from the window; a widening below a small share of the
// window's extent costs the cull little, so the leaves with codes up to the highest that stays
// below it share that code's bounds (streamed in runs of consecutive leaves), and only the
// others take their own (leaves sharing a code share them).
void streamGroup(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window,
                 int32_t g, const GroupReach& reach) {
    const ShadowRuns& runs = work.runs;
    const uint8_t* code_of = work.leaf_reach;
    const uint32_t length = runs.leaf_length;
    const int32_t first_leaf = g * runs.leaves_per_group;
    const int32_t end_leaf = first_leaf + runs.leaves_per_group < runs.leaf_count
                                 ? first_leaf + runs.leaves_per_group
                                 : runs.leaf_count;
    const LightSpaceBox& space = window.space;
    const double span_a = space.hi[kAcrossA] - space.lo[kAcrossA];
    const double span_b = space.hi[kAcrossB] - space.lo[kAcrossB];
    const double span =
        (span_a < span_b ? span_a : span_b) + 2.0 * static_cast<double>(runs.group[g].spread);
    const int32_t shared_code = highestCodeWithin(work, g, reach, kSharedBoundsShare * span);
    RunBounds shared;
    if (shared_code >= 0) {
        shared = codeBounds(work, window, g, reach, shared_code);
    }
    RunBounds own;
    int32_t own_code = -1;
    int32_t j = first_leaf;
    while (j < end_leaf && work.batch.unresolved > 0) {
        const int32_t code = code_of[j];
        const uint32_t first = static_cast<uint32_t>(j) * length;
        if (code == kLeafUnreachable) {
            ++j;
            continue;
        }
        if (code <= shared_code) {
            int32_t end_run = j + 1;
            while (end_run < end_leaf && code_of[end_run] <= shared_code) {
                ++end_run;  // kLeafUnreachable is above every shared code
            }
            const uint32_t end_at = static_cast<uint32_t>(end_run) * length;
            streamTriangles(work, frame, grid, window, shared, first,
                            frame.triangles < end_at ? frame.triangles : end_at);
            j = end_run;
            continue;
        }
        if (code != own_code) {
            own = codeBounds(work, window, g, reach, code);
            own_code = code;
        }
        const uint32_t end = frame.triangles - first < length ? frame.triangles : first + length;
        streamTriangles(work, frame, grid, window, own, first, end);
        ++j;
    }
}

// The window's origins against every group, or leaf, that may reach them.
void answerWindow(ShadowWork& work, const Frame& frame, const Grid& grid, const Window& window) {
    ShadowBatch& batch = work.batch;
    const ShadowRuns& runs = work.runs;
    for (int32_t g = 0; g < runs.count && batch.unresolved > 0; ++g) {
        GroupReach reach;
        const bool bounded = groupMayOcclude(runs, g, window.space, &reach);
        if (work.streaming == ShadowStreaming::kWholeGroups) {
            // Every group has usable bounds (chooseShadowStreaming), which hold for each of
            // its triangles.
            if (bounded) {
                streamGroup(work, frame, grid, window, g, reach);
            }
            continue;
        }
        if (!bounded && !runs.group[g].unbounded) {
            continue;
        }
        const int32_t first_leaf = g * kShadowLeavesPerGroup;
        const int32_t end_leaf = first_leaf + kShadowLeavesPerGroup < runs.leaf_count
                                     ? first_leaf + kShadowLeavesPerGroup
                                     : runs.leaf_count;
        for (int32_t j = first_leaf; j < end_leaf && batch.unresolved > 0; ++j) {
            const ShadowLeaf& leaf = runs.leaf[j];
            if (leafUnbounded(leaf)) {
                // Its triangles use their own bounds.
                streamLeaf(work, frame, grid, window, g, j, HUGE_VAL, HUGE_VAL);
            } else if (bounded && !leafEmpty(leaf) &&
                       leafInGroupReach(runs, g, leaf, window.space, &reach)) {
                double delta = reach.delta;
                double behind = reach.behind;
                if (!(delta < 1e30) ||
                    leafMayOcclude(runs, g, j, window.space, &reach, &delta, &behind)) {
                    streamLeaf(work, frame, grid, window, g, j, delta, behind);
                }
            }
        }
    }
}

// A group's area across the light (0 for one without triangles in its bounds).
double acrossArea(const ShadowGroup& group) {
    if (!(group.lo[kAcrossA] <= group.hi[kAcrossA])) {
        return 0.0;
    }
    return (static_cast<double>(group.hi[kAcrossA]) - static_cast<double>(group.lo[kAcrossA])) *
           (static_cast<double>(group.hi[kAcrossB]) - static_cast<double>(group.lo[kAcrossB]));
}

// Merges each kGroupMerge consecutive groups into one, in place, when the merged boxes across the
// light are on average at most kMergeGrowth times their groups' own: the merged group's box holds
// its groups' boxes and its reach, reach per distance and spread are their largest, so its bounds
// hold for every triangle of its groups (none of which is unbounded when whole groups are
// streamed). Fewer groups leave more room for the batch.
void mergeOverlappingGroups(ShadowRuns& runs) {
    const int32_t merged_count = (runs.count + kGroupMerge - 1) / kGroupMerge;
    // Group k would merge groups k * kGroupMerge .. end - 1.
    const auto merge = [&runs](int32_t k) {
        ShadowGroup m{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, false};
        const int32_t end = (k + 1) * kGroupMerge < runs.count ? (k + 1) * kGroupMerge : runs.count;
        for (int32_t g = k * kGroupMerge; g < end; ++g) {
            const ShadowGroup& group = runs.group[g];
            if (group.lo[0] <= group.hi[0]) {
                const bool first = !(m.lo[0] <= m.hi[0]);
                for (int32_t i = 0; i < 3; ++i) {
                    m.lo[i] = first || group.lo[i] < m.lo[i] ? group.lo[i] : m.lo[i];
                    m.hi[i] = first || group.hi[i] > m.hi[i] ? group.hi[i] : m.hi[i];
                }
            }
            m.reach_per_distance = maxOf(m.reach_per_distance, group.reach_per_distance);
            m.reach = maxOf(m.reach, group.reach);
            m.spread = maxOf(m.spread, group.spread);
        }
        return m;
    };
    double own = 0.0;  // summed over the merged groups: the mean area of the groups each merges
    double merged = 0.0;
    for (int32_t k = 0; k < merged_count; ++k) {
        const int32_t first = k * kGroupMerge;
        const int32_t end = first + kGroupMerge < runs.count ? first + kGroupMerge : runs.count;
        for (int32_t g = first; g < end; ++g) {
            own += acrossArea(runs.group[g]) / (end - first);
        }
        merged += acrossArea(merge(k));
    }
    if (!(merged <= kMergeGrowth * own)) {
        return;
    }
    for (int32_t k = 0; k < merged_count; ++k) {
        runs.group[k] = merge(k);  // reads groups k * kGroupMerge .. (k + 1) * kGroupMerge - 1 >= k
    }
    runs.count = merged_count;
    runs.leaves_per_group = kShadowLeavesPerGroup * kGroupMerge;
}

// The next `count` elements of T from *at, which moves past them to the next 32-byte boundary.
template <class T>
T* takeArray(unsigned char** at, int64_t count) {
    T* array = reinterpret_cast<T*>(*at);
    *at += (static_cast<int64_t>(sizeof(T)) * count + 31) / 32 * 32;
    return array;
}

}  // namespace

void layOutShadowWork(ShadowWork& work, ShadowStreaming streaming) {
    unsigned char* at = work.store;
    ShadowBatch& batch = work.batch;
    ShadowRuns& runs = work.runs;
    runs.group = reinterpret_cast<ShadowGroup*>(at);
    if (streaming == ShadowStreaming::kLeaves) {
        at += shadowGroupBytes(kMaxShadowGroups);
        runs.leaf = reinterpret_cast<ShadowLeaf*>(at);
        work.leaf_reach = nullptr;
        at += kShadowLeafBytes;
        batch.capacity = kShadowBatch;
    } else {
        mergeOverlappingGroups(runs);
        const unsigned char* leaves = at + shadowGroupBytes(kMaxShadowGroups);
        at += shadowGroupBytes(runs.count);
        // Each leaf's byte moved down to after the groups, in place: byte j is written after
        // leaves 0 .. j have been read, and leaf k > j starts past it (the groups only shrink).
        static_assert(sizeof(ShadowLeaf) == 6, "the leaves are packed bytes");
        for (int32_t j = 0; j < work.runs.leaf_count; ++j) {
            const unsigned char* leaf = leaves + static_cast<int64_t>(sizeof(ShadowLeaf)) * j;
            // leafEmpty's test; no other leaf has code 255 (chooseShadowStreaming)
            const bool empty =
                leaf[offsetof(ShadowLeaf, across_lo)] > leaf[offsetof(ShadowLeaf, across_hi)];
            at[j] = empty ? kLeafUnreachable : leaf[offsetof(ShadowLeaf, per_distance)];
        }
        work.runs.leaf = nullptr;
        work.leaf_reach = at;
        at += kShadowLeafReachBytes;
        batch.capacity = shadowBatchCapacity(kShadowStoreBytes - (at - work.store));
    }
    const int64_t padded = batch.capacity + kLanes;
    batch.ox = takeArray<float>(&at, padded);
    batch.oy = takeArray<float>(&at, padded);
    batch.oz = takeArray<float>(&at, padded);
    batch.across_a = takeArray<float>(&at, padded);
    batch.across_b = takeArray<float>(&at, padded);
    batch.along = takeArray<float>(&at, padded);
    batch.pixel = takeArray<uint32_t>(&at, batch.capacity);
    batch.dark = takeArray<Rgb8>(&at, batch.capacity);
    batch.occluded = takeArray<uint8_t>(&at, padded);
    batch.count = 0;
    work.streaming = streaming;
}

double meanLeafCover(const ShadowRuns& runs) {
    double covered = 0.0;
    int32_t leaves = 0;
    for (int32_t j = 0; j < runs.leaf_count; ++j) {
        const ShadowLeaf& leaf = runs.leaf[j];
        if (leafEmpty(leaf)) {
            continue;
        }
        const double steps = 256.0;
        covered += (leaf.across_hi[0] - leaf.across_lo[0] + 1) / steps *
                   ((leaf.across_hi[1] - leaf.across_lo[1] + 1) / steps);
        leaves += 1;
    }
    return leaves > 0 ? covered / leaves : 0.0;
}

ShadowStreaming chooseShadowStreaming(const ShadowRuns& runs) {
    for (int32_t g = 0; g < runs.count; ++g) {
        if (runs.group[g].unbounded) {
            return ShadowStreaming::kLeaves;
        }
    }
    // Streaming whole groups takes fewer, larger batches through every triangle; leaves save
    // the triangles of the leaves a batch misses, at the cost of a leaf's tests each.
    const double batches = static_cast<double>(kShadowBatch) / kWideShadowBatch;
    const double threshold = batches - kLeafTestCost / static_cast<double>(runs.leaf_length);
    const double cover = meanLeafCover(runs);
    return cover > 0.0 && cover >= threshold ? ShadowStreaming::kWholeGroups
                                             : ShadowStreaming::kLeaves;
}

void queueShadowRay(ShadowWork& work, const Frame& frame, Vec3 origin, int32_t x, int32_t y,
                    Rgb8 lit, Rgb8 dark) {
    ShadowBatch& batch = work.batch;
    if (batch.count == batch.capacity) {
        flushShadowRays(work, frame);
    }
    const int32_t i = batch.count;
    batch.ox[i] = origin.x;
    batch.oy[i] = origin.y;
    batch.oz[i] = origin.z;
    batch.across_a[i] = static_cast<float>(lightSpace(work.runs.axis[kAcrossA], origin));
    batch.across_b[i] = static_cast<float>(lightSpace(work.runs.axis[kAcrossB], origin));
    batch.along[i] = static_cast<float>(lightSpace(work.runs.axis[kAlong], origin));
    batch.pixel[i] = static_cast<uint32_t>(static_cast<int64_t>(y) * frame.width + x);
    // The pixel takes its lit colour now (its state is read no more), and its shadowed one if
    // the ray turns out occluded; packed states are read again, for the colours, after every
    // ray is answered.
    if (frame.packed == nullptr) {
        writePixel(frame.rgba, frame.width, x, y, lit);
    }
    batch.dark[i] = dark;
    batch.count = i + 1;
}

void flushShadowRays(ShadowWork& work, const Frame& frame) {
    ShadowBatch& batch = work.batch;
    if (batch.count == 0) {
        return;
    }
    const float m = kMaxCoordinate;
    Box3 all{{m, m, m}, {-m, -m, -m}};
    for (int32_t i = 0; i < batch.count; ++i) {
        growBox(all, batch, i);
        batch.occluded[i] = 0;
    }
    batch.unresolved = batch.count;
    Grid grid = sortIntoGrid(batch);
    for (int32_t i = 0; i < 3; ++i) {
        const double m1 = std::fabs(static_cast<double>(all.lo[i]));
        const double m2 = std::fabs(static_cast<double>(all.hi[i]));
        grid.magnitude[i] = m1 > m2 ? m1 : m2;
    }

    // Wild triangles: the walk's own test against every ray, eight rays at a time.
    occludeByWildTriangles(frame, work.wild, work.wild_count, batch);

    Cells windows[kMaxWindows];
    int32_t window_count = 0;
    // Each window streams the triangles again, which costs more where every group's triangles
    // are streamed: there only sparser windows are cut.
    const int32_t sparse = work.streaming == ShadowStreaming::kWholeGroups ? 8 : 4;
    planWindows(batch, sparse, 0, kShadowGridSide - 1, 0, kShadowGridSide - 1, 0, windows,
                &window_count);
    for (int32_t w = 0; w < window_count; ++w) {
        Window window;
        window.ia0 = windows[w].ia0;
        window.ia1 = windows[w].ia1;
        window.ib0 = windows[w].ib0;
        window.ib1 = windows[w].ib1;
        batch.unresolved = fillWindow(work.runs, batch, grid, &window);
        if (batch.unresolved > 0) {
            answerWindow(work, frame, grid, window);
        }
    }

    // Lit pixels were written when queued; the shadowed ones take their other colour.
    int32_t shadowed = 0;
    for (int32_t i = 0; i < batch.count; ++i) {
        if (batch.occluded[i] == 0) {
            continue;
        }
        shadowed += 1;
        if (frame.packed != nullptr) {
            markPackedOccluded(*frame.packed, batch.pixel[i]);
            continue;
        }
        const Rgb8 color = batch.dark[i];
        // writePixel's bytes at pixel (x, y), from y * width + x without dividing it again.
        uint8_t* out = frame.rgba + 4 * static_cast<int64_t>(batch.pixel[i]);
        out[0] = color.r;
        out[1] = color.g;
        out[2] = color.b;
        out[3] = 255;
    }
    frame.stats->shadowed_pixels += shadowed;
    batch.count = 0;
}

}  // namespace triangle_major
}  // namespace mellarin
