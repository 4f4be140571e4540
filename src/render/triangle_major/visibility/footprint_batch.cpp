// The batch layout's lane accessors, and makeFootprint for one lane of a batch.
#include "render/triangle_major/visibility/footprint_batch.h"

#include "geometry/triangle.h"

namespace mellarin {
namespace triangle_major {
namespace {

// The lane is the last index, so one lane's components lie kFootprintLanes floats apart: lane 2
// gathers v[0][2], v[1][2] and v[2][2].
Vec3 componentsOf(const float (&v)[3][kFootprintLanes], int32_t lane) {
    return Vec3{v[0][lane], v[1][lane], v[2][lane]};
}

}  // namespace

PrimaryTerms termsOf(const FootprintBatch& batch, int32_t lane) {
    PrimaryTerms terms;
    terms.edge1 = componentsOf(batch.edge1, lane);
    terms.edge2 = componentsOf(batch.edge2, lane);
    terms.tvec = componentsOf(batch.tvec, lane);
    terms.qvec = componentsOf(batch.qvec, lane);
    terms.tnum = batch.tnum[lane];
    return terms;
}

Footprint footprintOf(const FootprintBatch& batch, int32_t lane) {
    Footprint fp;
    for (int32_t k = 0; k < 4; ++k) {
        fp.a[k] = batch.a[k][lane];
        fp.b[k] = batch.b[k][lane];
        fp.c[k] = batch.c[k][lane];
        fp.inv_a[k] = batch.inv_a[k][lane];
    }
    fp.row_first = batch.row_first[lane];
    fp.row_last = batch.row_last[lane];
    return fp;
}

// Writes one lane's column only, so neighbouring lanes keep their results. span_first and
// span_last are left alone; footprintsAvx2 fills them later from the stored forms.
void storeFootprint(FootprintBatch* batch, int32_t lane, const Footprint& fp) {
    for (int32_t k = 0; k < 4; ++k) {
        batch->a[k][lane] = fp.a[k];
        batch->b[k][lane] = fp.b[k];
        batch->c[k][lane] = fp.c[k];
        batch->inv_a[k][lane] = fp.inv_a[k];
    }
    batch->row_first[lane] = fp.row_first;
    batch->row_last[lane] = fp.row_last;
}

bool coversNoPixel(const Footprint& fp, int32_t width) {
    int32_t first = 0;
    int32_t last = 0;
    // The row comparison comes first, so rowSpan runs for a single row only: rows 5 to 5 are
    // checked, while rows 5 to 6 give false even if both are empty.
    return fp.row_first == fp.row_last && !rowSpan(fp, width, fp.row_first, &first, &last);
}

bool footprintOfLane(const ScreenFrame& frame, Vec3 eye, int32_t lane, FootprintBatch* batch) {
    Footprint fp;
    if (!makeFootprint(frame, termsOf(*batch, lane), eye, cornerOf(*batch, 0, lane),
                       cornerOf(*batch, 1, lane), cornerOf(*batch, 2, lane), &fp)) {
        // Nothing is stored here, so the lane keeps its earlier forms and rows; footprintsAvx2
        // leaves its alive bit clear.
        return false;
    }
    // Replaces the provisional rows that rowsOf stored for a fallback lane.
    storeFootprint(batch, lane, fp);
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
