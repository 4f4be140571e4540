// Footprints of eight consecutive triangles at once. A kernel of the table (kernels.h) fills a
// FootprintBatch with, for each lane it is asked about, exactly the PrimaryTerms that
// primaryTerms gives and exactly the Footprint that makeFootprint gives (every field, bit for
// bit), and says in which lanes makeFootprint returned true. So the proof in footprint.cpp
// covers every batch, whichever kernel computed it.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "render/triangle_major/footprint.h"

namespace mellarin {
namespace triangle_major {

constexpr int32_t kFootprintLanes = 8;

// Corner c (0, 1, 2) of lane i along axis j is p[c][j][i].
struct CornerBatch {
    alignas(32) float p[3][3][kFootprintLanes];
};

struct FootprintBatch {
    // PrimaryTerms, field by field, component j of lane i at [j][i].
    alignas(32) float edge1[3][kFootprintLanes];
    alignas(32) float edge2[3][kFootprintLanes];
    alignas(32) float tvec[3][kFootprintLanes];
    alignas(32) float qvec[3][kFootprintLanes];
    alignas(32) float tnum[kFootprintLanes];
    // Footprint, form k of lane i at [k][i].
    alignas(32) double a[4][kFootprintLanes];
    alignas(32) double b[4][kFootprintLanes];
    alignas(32) double c[4][kFootprintLanes];
    alignas(32) double inv_a[4][kFootprintLanes];
    alignas(32) int32_t row_first[kFootprintLanes];
    alignas(32) int32_t row_last[kFootprintLanes];
};

inline Vec3 cornerOf(const CornerBatch& corners, int32_t corner, int32_t lane) {
    return Vec3{corners.p[corner][0][lane], corners.p[corner][1][lane], corners.p[corner][2][lane]};
}

inline void storeCorner(CornerBatch* corners, int32_t corner, int32_t lane, Vec3 p) {
    corners->p[corner][0][lane] = p.x;
    corners->p[corner][1][lane] = p.y;
    corners->p[corner][2][lane] = p.z;
}

PrimaryTerms termsOf(const FootprintBatch& batch, int32_t lane);
void storeTerms(FootprintBatch* batch, int32_t lane, const PrimaryTerms& terms);
Footprint footprintOf(const FootprintBatch& batch, int32_t lane);
void storeFootprint(FootprintBatch* batch, int32_t lane, const Footprint& footprint);

// The scalar definition, one lane at a time: primaryTerms and makeFootprint for every lane set
// in `lanes`; returns the lanes where makeFootprint returned true.
uint32_t footprintsScalar(const ScreenFrame& frame, Vec3 eye, const CornerBatch& corners,
                          uint32_t lanes, FootprintBatch* batch);

#if defined(__x86_64__) || defined(__i386__)
// The same in AVX2 lanes (footprint_batch_avx2.cpp); call only when the CPU has AVX2 + FMA.
uint32_t footprintsAvx2(const ScreenFrame& frame, Vec3 eye, const CornerBatch& corners,
                        uint32_t lanes, FootprintBatch* batch);
#endif

// makeFootprint for one lane whose terms are already in the batch; true as makeFootprint.
bool footprintOfLane(const ScreenFrame& frame, Vec3 eye, const CornerBatch& corners, int32_t lane,
                     FootprintBatch* batch);

}  // namespace triangle_major
}  // namespace mellarin
