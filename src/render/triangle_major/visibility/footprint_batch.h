// Footprints of four consecutive triangles at once. A kernel of the table (kernels.h) fills a
// FootprintBatch with, for each lane it is asked about, exactly the PrimaryTerms that
// primaryTerms gives and exactly the Footprint that makeFootprint gives (every field, bit for
// bit), and says in which lanes the triangle may cover a pixel: makeFootprint returned true,
// and the footprint is not one row on which rowSpan finds no column (coversNoPixel). So the
// proof [exactness F1-F5] covers every batch, whichever kernel computed it.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/triangle_major/visibility/footprint.h"

namespace mellarin {
namespace triangle_major {

// Four: one vector of doubles on AVX2, and a batch small enough (about 900 bytes) that the
// visibility pass adds no stack beyond what shading takes.
constexpr int32_t kFootprintLanes = 4;

struct FootprintBatch {
    // The triangles' corners as the walk reads them: corner c of lane i along axis j at
    // [c][j][i]; zeros in the lanes past the last triangle.
    alignas(16) float corner[3][3][kFootprintLanes];
    // PrimaryTerms, field by field, component j of lane i at [j][i].
    alignas(16) float edge1[3][kFootprintLanes];
    alignas(16) float edge2[3][kFootprintLanes];
    alignas(16) float tvec[3][kFootprintLanes];
    alignas(16) float qvec[3][kFootprintLanes];
    alignas(16) float tnum[kFootprintLanes];
    // Footprint, form k of lane i at [k][i].
    alignas(32) double a[4][kFootprintLanes];
    alignas(32) double b[4][kFootprintLanes];
    alignas(32) double c[4][kFootprintLanes];
    alignas(32) double inv_a[4][kFootprintLanes];
    alignas(16) int32_t row_first[kFootprintLanes];
    alignas(16) int32_t row_last[kFootprintLanes];
    // For a lane kept whose footprint is one row: rowSpan's columns of that row, which the
    // kernel finds anyway on its way to coversNoPixel (unspecified in other lanes).
    alignas(16) int32_t span_first[kFootprintLanes];
    alignas(16) int32_t span_last[kFootprintLanes];
};

inline Vec3 cornerOf(const FootprintBatch& batch, int32_t corner, int32_t lane) {
    return Vec3{batch.corner[corner][0][lane], batch.corner[corner][1][lane],
                batch.corner[corner][2][lane]};
}

PrimaryTerms termsOf(const FootprintBatch& batch, int32_t lane);
Footprint footprintOf(const FootprintBatch& batch, int32_t lane);
void storeFootprint(FootprintBatch* batch, int32_t lane, const Footprint& footprint);

// True when the footprint's rows are one row on which rowSpan finds no column: then no pixel
// is tested at all, and the triangle may be passed over.
bool coversNoPixel(const Footprint& footprint, int32_t width);

// makeFootprint for one lane whose corners and terms are already in the batch; true as
// makeFootprint.
bool footprintOfLane(const ScreenFrame& frame, Vec3 eye, int32_t lane, FootprintBatch* batch);

}  // namespace triangle_major
}  // namespace mellarin
