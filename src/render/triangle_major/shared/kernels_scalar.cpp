// The portable kernels: intersectTriangle's operations one ray at a time.
#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"
#include "math/lanes4d.h"
#include "math/lanes8.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/triangle_major/shadows/shadow_runs.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {
namespace {

uint32_t rowSpansScalar(const Footprint& footprint, int32_t width, int32_t y0, int32_t* first,
                        int32_t* last) {
    uint32_t rows = 0;
    for (int32_t i = 0; i < 4; ++i) {
        rows |= rowSpan(footprint, width, y0 + i, &first[i], &last[i]) ? 1u << i : 0u;
    }
    return rows;
}

uint32_t laneRowSpansScalar(const FootprintBatch& batch, int32_t lane, int32_t width, int32_t y0,
                            int32_t* first, int32_t* last) {
    return rowSpansScalar(footprintOf(batch, lane), width, y0, first, last);
}

float heldTScalar(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    return heldRayT(eye, direction, p0, p1, p2);
}

#include "render/triangle_major/shadows/shadow_reaches.inl"
#include "render/triangle_major/shared/primary_tests.inl"
#include "render/triangle_major/shared/shadow_tests.inl"

const Kernels kScalarKernels{footprintsScalar,  rowSpansScalar,       heldTScalar,
                             rowTestLanes,      shadowLoadCullScalar, shadowRaysTestLanes,
                             shadeGroupScalar,  shadowPrepassScalar,  shadowReachesLanes,
                             listTestLanes,     laneRowSpansScalar,   shadowNearScalar,
                             shadowRunTestLanes};

}  // namespace

const Kernels& scalarKernels() {
    return kScalarKernels;
}

}  // namespace triangle_major
}  // namespace mellarin
