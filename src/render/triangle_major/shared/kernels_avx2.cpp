// The AVX2 + FMA kernel table, reached only through avx2Kernels() when the CPU has them: the
// kernels written over the lane types (math/lanes8.h, math/lanes4d.h), compiled here for AVX2.
#include <cfloat>
#include <cmath>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"
#include "render/triangle_major/shared/held_ray_t.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/shared/pixel_state.h"

#if defined(__x86_64__) || defined(__i386__)
#define MELLARIN_LANES_AVX2
#include "math/lanes4d.h"
#include "math/lanes8.h"

namespace mellarin {
namespace triangle_major {
namespace {

using triangle_major::kLanes;

// heldRayT compiled for a CPU with FMA: its std::fma become single vfmadd instructions instead
// of calls, with the same single rounding.
MELLARIN_LANE_FN float heldTAvx2(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    return heldRayT(eye, direction, p0, p1, p2);
}

#include "render/triangle_major/shadows/shadow_cells.inl"
#include "render/triangle_major/shadows/shadow_reaches.inl"
#include "render/triangle_major/shared/primary_tests.inl"
#include "render/triangle_major/shared/shadow_tests.inl"
#include "render/triangle_major/visibility/footprint_kernels.inl"

const Kernels kAvx2Kernels{footprintsLanes,
                           rowSpansLanes,
                           heldTAvx2,
                           rowTestLanes,
                           triangle_major::shadowLoadCullAvx2,
                           shadowRaysTestLanes,
                           shadeGroupAvx2,
                           triangle_major::shadowPrepassAvx2,
                           shadowReachesLanes,
                           listTestLanes,
                           laneRowSpansLanes,
                           triangle_major::shadowNearAvx2,
                           shadowRunTestLanes,
                           rowCoverLanes,
                           shadowCellsLanes};

}  // namespace

const Kernels& avx2Kernels() {
    return kAvx2Kernels;
}

}  // namespace triangle_major
}  // namespace mellarin

#else

namespace mellarin {
namespace triangle_major {

const Kernels& avx2Kernels() {
    return scalarKernels();
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
