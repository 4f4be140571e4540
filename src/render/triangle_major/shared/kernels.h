// The inner operations of the triangle-major renderer, one table per instruction set, chosen
// once per call (render_frame.cpp asks the CPU and picks one). Every entry of every table gives the
// same results bit for bit; the AVX2 + FMA entries live in their own translation units compiled for
// that target and are only reachable through the table when the CPU has them.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "geometry/triangle.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/shadow_terms.h"
#include "render/table_call.h"
#include "render/triangle_major/shading/shade_kernel.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "render/triangle_major/visibility/footprint.h"
#include "render/triangle_major/visibility/footprint_batch.h"
#include "render/triangle_major/visibility/pixel_list.h"

namespace mellarin {
namespace triangle_major {

// Eight primary rays as a row or list test leaves them: t where the triangle accepts the ray
// (unspecified elsewhere) and the ray's direction.
struct PrimaryRays {
    float t[kLanes];
    float dx[kLanes];
    float dy[kLanes];
    float dz[kLanes];
};

// Bit i set when intersectTriangle, on the triangle of `terms`, accepts the ray of pixel
// (x0 + i, y) of the frame's picture (i < n <= 8), with its t and direction in rays lane i.
using RowTestFn = uint32_t (*)(const Frame& frame, const PrimaryTerms& terms, int32_t x0, int32_t n,
                               int32_t y, PrimaryRays* rays);

// The shadow-ray load and cull of shadow_kernels.h, for the triangles numbered in
// triangles[0 .. count).
using ShadowLoadCullFn = uint32_t (*)(const MeshView& mesh, const uint32_t* triangles,
                                      int32_t count, Vec3 light,
                                      const triangle_major::Box3& origins,
                                      const triangle_major::ShadowFootprint& footprint,
                                      triangle_major::ShadowBlock& block);
// Bit i set when shadowOccludes(terms, (ox[i], oy[i], oz[i])), for i < n <= 8; the arrays
// hold 8 readable entries.
using ShadowRaysTestFn = uint32_t (*)(const ShadowTerms& terms, const float* ox, const float* oy,
                                      const float* oz, int32_t n);
// The corners of triangles first .. first + count - 1, then primaryTerms and makeFootprint for
// the lanes set in `lanes` (footprint_batch.h); returns the lanes whose triangle may cover a
// pixel (makeFootprint true, coversNoPixel false).
using FootprintsFn = uint32_t (*)(const ScreenFrame& frame, Vec3 eye, const MeshView& mesh,
                                  uint32_t first, int32_t count, uint32_t lanes,
                                  FootprintBatch* batch);
// The t that intersectTriangle(eye, direction, triangle with corners p0, p1, p2) reports for a
// ray it accepts (heldRayT, held_ray_t.h). A pixel's holder has accepted the pixel's ray, so
// only the operations that lead to t are needed; for a ray it rejects the value means nothing.
using HeldTFn = float (*)(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2);
// rowSpan(footprint, width, y0 + i, &first[i], &last[i]) for i < 4 (rows past the picture
// included: each is answered as rowSpan answers it); bit i set where it returns true. Entries
// where it returns false are left unspecified.
using RowSpansFn = uint32_t (*)(const Footprint& footprint, int32_t width, int32_t y0,
                                int32_t* first, int32_t* last);
// The rays a shadow row kernel tests: not occluded, across_a and across_b in [lo, hi] and
// along at most along_hi.
struct ShadowRaySelect {
    float lo[2];
    float hi[2];
    float along_hi;
};
// The triangle at `position` of a shadow order: order[position], or the position itself for a
// null order (the index order).
inline uint32_t triangleAt(const uint32_t* order, uint32_t position) {
    return order != nullptr ? order[position] : position;
}
// The shadow pre-pass's eight triangles of shadow_kernels.h: positions first .. first + count - 1
// of `order` (triangle order[first + i], or first + i itself for a null order).
using ShadowPrepassFn = void (*)(const MeshView& mesh, const uint32_t* order, uint32_t first,
                                 int32_t count,
                                 const float (&axis)[triangle_major::kPrepassAxes][3],
                                 triangle_major::ShadowPrepassBlock& block);
// shadowReach(e1, e2, light, ...) for the lanes set in `lanes` of a pre-pass block, with
// e1 = sub(p1, p0) and e2 = sub(p2, p0) of its corners: bit i set where it returns true, with
// its bounds in per_distance[i] and reach[i] (other entries left unspecified).
using ShadowReachesFn = uint32_t (*)(const triangle_major::ShadowPrepassBlock& block,
                                     uint32_t lanes, Vec3 light, double* per_distance,
                                     double* reach);
// Entries first .. first + n - 1 of the list (first a multiple of 8, n <= 8; eight entries
// readable from first): bit i set when intersectTriangle accepts the ray of pixel (x, y) of
// entry first + i for its slot's triangle, with its t and direction in rays lane i, as
// RowTestFn gives them.
using ListTestFn = uint32_t (*)(const Frame& frame, const PixelList& list, int32_t first, int32_t n,
                                PrimaryRays* rays);
// rowSpans of the footprint of lane `lane` of a batch (rowSpans(footprintOf(batch, lane),
// ...), without the copy).
using LaneRowSpansFn = uint32_t (*)(const FootprintBatch& batch, int32_t lane, int32_t width,
                                    int32_t y0, int32_t* first, int32_t* last);
// Bit i set, for i < count <= 64, when the first corner of the triangle at position first + i
// of `order` (as for ShadowPrepassFn; read as the walk reads it) has its float light-space
// coordinates (along near.axis, evaluated as the load and cull evaluates a corner's) inside near.lo
// .. near.hi on both axes across the light and at least near.along_lo along it. With `near` the
// footprint widened by the group's spread ([exactness B3]), a clear bit proves the footprint cull
// drops the triangle.
using ShadowNearFn = uint64_t (*)(const MeshView& mesh, const uint32_t* order, uint32_t first,
                                  int32_t count, const triangle_major::ShadowFootprint& near);
// A run of a sorted shadow batch (rays s0 .. s1 - 1 of these arrays, each with 8 readable
// entries past s1) against one triangle: every ray not yet occluded whose across_a, across_b
// lie in [select.lo, select.hi] and whose along is at most select.along_hi is tested with
// shadowOccludes(terms->terms, origin), and occluded[i] set to 1 where that holds. The terms
// are computed on the first such ray (terms->state 0: not yet; 1: known; 2: shadowTerms
// rejected the determinant, so no ray is tested). Returns how many rays it marked.
struct ShadowRunRays {
    const float* across_a;
    const float* across_b;
    const float* along;
    const float* ox;
    const float* oy;
    const float* oz;
    uint8_t* occluded;
};
struct LazyShadowTerms {
    const Vec3* triangle;  // its three corners
    Vec3 light;
    int32_t state;
    ShadowTerms terms;
};
using ShadowRunTestFn = int32_t (*)(const ShadowRunRays& rays, int32_t s0, int32_t s1,
                                    const ShadowRaySelect& select, LazyShadowTerms* terms);
// rowTest(frame, terms, x0, n, y) for triangle k, then for each accepted pixel in turn the
// walk's replacement rule: a free pixel takes k, a held one only where t is strictly smaller
// than its holder's t along the same ray (heldRayT of the holder's corners, read as the walk
// reads them). The pixels' states are read and written in the output buffer.
using RowCoverFn = void (*)(const Frame& frame, const PrimaryTerms& terms, uint32_t k, int32_t x0,
                            int32_t n, int32_t y);
// For the lanes of a block that shadowLoadCull filled: bit i set when lane i is in `lanes` and
// its footprint (across_lo - widen .. across_hi + widen across the light, up to along_hi + widen
// + behind along it) is not wholly past the grid's rays across the light nor below the
// window's along it, each end computed in double from the block's floats in that order; for
// those lanes, cells[i] the window's cells its footprint spans (shadowCellField).
using ShadowCellsFn = uint32_t (*)(const triangle_major::ShadowBlock& block, uint32_t lanes,
                                   const triangle_major::ShadowCellQuery& query, int32_t* cells);
struct Kernels {
    FootprintsFn footprints;
    RowSpansFn row_spans;
    HeldTFn held_t;
    RowTestFn row_test;
    ShadowLoadCullFn shadow_load_cull;
    ShadowRaysTestFn shadow_rays_test;
    ShadeGroupFn shade_group;
    ShadowPrepassFn shadow_prepass;
    ShadowReachesFn shadow_reaches;
    ListTestFn list_test;
    LaneRowSpansFn lane_row_spans;
    ShadowNearFn shadow_near;
    ShadowRunTestFn shadow_run_test;
    RowCoverFn row_cover;
    ShadowCellsFn shadow_cells;
};

MELLARIN_TABLE_CALL inline uint32_t footprints(const Kernels& kernels, const ScreenFrame& frame,
                                               Vec3 eye, const MeshView& mesh, uint32_t first,
                                               int32_t count, uint32_t lanes,
                                               FootprintBatch* batch) {
    return kernels.footprints(frame, eye, mesh, first, count, lanes, batch);
}

MELLARIN_TABLE_CALL inline uint32_t rowSpans(const Kernels& kernels, const Footprint& footprint,
                                             int32_t width, int32_t y0, int32_t* first,
                                             int32_t* last) {
    return kernels.row_spans(footprint, width, y0, first, last);
}

MELLARIN_TABLE_CALL inline float heldT(const Kernels& kernels, Vec3 eye, Vec3 direction, Vec3 p0,
                                       Vec3 p1, Vec3 p2) {
    return kernels.held_t(eye, direction, p0, p1, p2);
}

MELLARIN_TABLE_CALL inline uint32_t rowTest(const Kernels& kernels, const Frame& frame,
                                            const PrimaryTerms& terms, int32_t x0, int32_t n,
                                            int32_t y, PrimaryRays* rays) {
    return kernels.row_test(frame, terms, x0, n, y, rays);
}

MELLARIN_TABLE_CALL inline void rowCover(const Kernels& kernels, const Frame& frame,
                                         const PrimaryTerms& terms, uint32_t k, int32_t x0,
                                         int32_t n, int32_t y) {
    kernels.row_cover(frame, terms, k, x0, n, y);
}

MELLARIN_TABLE_CALL inline uint32_t shadowLoadCull(const Kernels& kernels, const MeshView& mesh,
                                                   const uint32_t* triangles, int32_t count,
                                                   Vec3 light, const triangle_major::Box3& origins,
                                                   const triangle_major::ShadowFootprint& footprint,
                                                   triangle_major::ShadowBlock& block) {
    return kernels.shadow_load_cull(mesh, triangles, count, light, origins, footprint, block);
}

MELLARIN_TABLE_CALL inline uint32_t shadowCells(const Kernels& kernels,
                                                const triangle_major::ShadowBlock& block,
                                                uint32_t lanes,
                                                const triangle_major::ShadowCellQuery& query,
                                                int32_t* cells) {
    return kernels.shadow_cells(block, lanes, query, cells);
}

MELLARIN_TABLE_CALL inline uint32_t shadowRaysTest(const Kernels& kernels, const ShadowTerms& terms,
                                                   const float* ox, const float* oy,
                                                   const float* oz, int32_t n) {
    return kernels.shadow_rays_test(terms, ox, oy, oz, n);
}

MELLARIN_TABLE_CALL inline uint32_t shadeGroup(const Kernels& kernels, const Frame& frame,
                                               ShadeGroup& group, int32_t n) {
    return kernels.shade_group(frame, group, n);
}

MELLARIN_TABLE_CALL inline void shadowPrepass(const Kernels& kernels, const MeshView& mesh,
                                              const uint32_t* order, uint32_t first, int32_t count,
                                              const float (&axis)[triangle_major::kPrepassAxes][3],
                                              triangle_major::ShadowPrepassBlock& block) {
    kernels.shadow_prepass(mesh, order, first, count, axis, block);
}

MELLARIN_TABLE_CALL inline uint32_t shadowReaches(const Kernels& kernels,
                                                  const triangle_major::ShadowPrepassBlock& block,
                                                  uint32_t lanes, Vec3 light, double* per_distance,
                                                  double* reach) {
    return kernels.shadow_reaches(block, lanes, light, per_distance, reach);
}

MELLARIN_TABLE_CALL inline uint32_t listTest(const Kernels& kernels, const Frame& frame,
                                             const PixelList& list, int32_t first, int32_t n,
                                             PrimaryRays* rays) {
    return kernels.list_test(frame, list, first, n, rays);
}

MELLARIN_TABLE_CALL inline uint32_t laneRowSpans(const Kernels& kernels,
                                                 const FootprintBatch& batch, int32_t lane,
                                                 int32_t width, int32_t y0, int32_t* first,
                                                 int32_t* last) {
    return kernels.lane_row_spans(batch, lane, width, y0, first, last);
}

MELLARIN_TABLE_CALL inline uint64_t shadowNear(const Kernels& kernels, const MeshView& mesh,
                                               const uint32_t* order, uint32_t first, int32_t count,
                                               const triangle_major::ShadowFootprint& near) {
    return kernels.shadow_near(mesh, order, first, count, near);
}

MELLARIN_TABLE_CALL inline int32_t shadowRunTest(const Kernels& kernels, const ShadowRunRays& rays,
                                                 int32_t s0, int32_t s1,
                                                 const ShadowRaySelect& select,
                                                 LazyShadowTerms* terms) {
    return kernels.shadow_run_test(rays, s0, s1, select, terms);
}

// Fills terms->terms on first use; false when shadowTerms rejects the determinant.
inline bool lazyShadowTermsReady(LazyShadowTerms* terms) {
    if (terms->state == 0) {
        terms->state = shadowTerms(terms->triangle[0], terms->triangle[1], terms->triangle[2],
                                   terms->light, &terms->terms)
                           ? 1
                           : 2;
    }
    return terms->state == 1;
}

const Kernels& scalarKernels();
// Falls back to the scalar table on builds without x86 intrinsics.
const Kernels& avx2Kernels();

}  // namespace triangle_major
}  // namespace mellarin
