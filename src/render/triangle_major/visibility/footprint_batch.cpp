// The batch layout's lane accessors and the scalar footprint kernel.
#include "render/triangle_major/visibility/footprint_batch.h"

#include "geometry/triangle.h"

namespace mellarin {
namespace triangle_major {
namespace {

Vec3 componentsOf(const float (&v)[3][kFootprintLanes], int32_t lane) {
    return Vec3{v[0][lane], v[1][lane], v[2][lane]};
}

void storeComponents(float (&v)[3][kFootprintLanes], int32_t lane, Vec3 value) {
    v[0][lane] = value.x;
    v[1][lane] = value.y;
    v[2][lane] = value.z;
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

void storeTerms(FootprintBatch* batch, int32_t lane, const PrimaryTerms& terms) {
    storeComponents(batch->edge1, lane, terms.edge1);
    storeComponents(batch->edge2, lane, terms.edge2);
    storeComponents(batch->tvec, lane, terms.tvec);
    storeComponents(batch->qvec, lane, terms.qvec);
    batch->tnum[lane] = terms.tnum;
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
    return fp.row_first == fp.row_last && !rowSpan(fp, width, fp.row_first, &first, &last);
}

bool laneCoversNoPixel(FootprintBatch* batch, int32_t lane, int32_t width) {
    if (batch->row_first[lane] != batch->row_last[lane]) {
        return false;
    }
    return !rowSpan(footprintOf(*batch, lane), width, batch->row_first[lane],
                    &batch->span_first[lane], &batch->span_last[lane]);
}

bool footprintOfLane(const ScreenFrame& frame, Vec3 eye, int32_t lane, FootprintBatch* batch) {
    Footprint fp;
    if (!makeFootprint(frame, termsOf(*batch, lane), eye, cornerOf(*batch, 0, lane),
                       cornerOf(*batch, 1, lane), cornerOf(*batch, 2, lane), &fp)) {
        return false;
    }
    storeFootprint(batch, lane, fp);
    return true;
}

uint32_t footprintsScalar(const ScreenFrame& frame, Vec3 eye, const MeshView& mesh, uint32_t first,
                          int32_t count, uint32_t lanes, FootprintBatch* batch) {
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        const int64_t at = static_cast<int64_t>(first + static_cast<uint32_t>(lane)) * 3;
        for (int32_t c = 0; c < 3; ++c) {
            const Vec3 p = lane < count ? readVec3(mesh.positions, mesh.position_count,
                                                   mesh.indices[at + c], kDefaultPosition)
                                        : Vec3{0.0f, 0.0f, 0.0f};
            batch->corner[c][0][lane] = p.x;
            batch->corner[c][1][lane] = p.y;
            batch->corner[c][2][lane] = p.z;
        }
    }
    uint32_t alive = 0;
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        if ((lanes >> lane & 1u) == 0) {
            continue;
        }
        storeTerms(batch, lane,
                   primaryTerms(eye, cornerOf(*batch, 0, lane), cornerOf(*batch, 1, lane),
                                cornerOf(*batch, 2, lane)));
        if (footprintOfLane(frame, eye, lane, batch) &&
            !laneCoversNoPixel(batch, lane, frame.width)) {
            alive |= 1u << lane;
        }
    }
    return alive;
}

}  // namespace triangle_major
}  // namespace mellarin
