// The portable kernel table: the kernels written over the lane types (math/lanes8.h,
// math/lanes4d.h), compiled here for plain arrays, NEON or SIMD128 (whichever the build has).
#include <cfloat>
#include <cmath>

#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"
#include "math/lanes4d.h"
#include "math/lanes8.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/triangle_major/shadows/shadow_runs.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/shared/pixel_state.h"

namespace mellarin {
namespace triangle_major {
namespace {

float heldTScalar(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    return heldRayT(eye, direction, p0, p1, p2);
}

#include "render/triangle_major/shadows/shadow_cells.inl"
#include "render/triangle_major/shadows/shadow_reaches.inl"
#include "render/triangle_major/shared/primary_tests.inl"
#include "render/triangle_major/shared/shadow_tests.inl"
#include "render/triangle_major/visibility/footprint_kernels.inl"

const Kernels kScalarKernels{footprintsLanes,    rowSpansLanes,        heldTScalar,
                             rowTestLanes,       shadowLoadCullScalar, shadowRaysTestLanes,
                             shadeGroupScalar,   shadowPrepassScalar,  shadowReachesLanes,
                             listTestLanes,      laneRowSpansLanes,    shadowNearScalar,
                             shadowRunTestLanes, rowCoverLanes,        shadowCellsLanes};

}  // namespace

const Kernels& scalarKernels() {
    return kScalarKernels;
}

}  // namespace triangle_major
}  // namespace mellarin
