// The magnitude limits the accelerated paths check per value: within them no step of the
// intersection test can overflow, so the interval culls and the footprint proofs hold.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/scalar.h"
#include "math/vec3.h"
#include "render/accel_config.h"
#include "render/camera.h"

namespace mellarin {
namespace accel {

// |value| <= limit, false for NaN and infinities.
inline bool withinMagnitude(float value, float limit) {
    return absolute(value) <= limit;
}

inline bool vecWithinMagnitude(Vec3 v, float limit) {
    return withinMagnitude(v.x, limit) && withinMagnitude(v.y, limit) &&
           withinMagnitude(v.z, limit);
}

inline bool hasNaN(Vec3 v) {
    return v.x != v.x || v.y != v.y || v.z != v.z;
}

// An edge of intersectTriangle's (sub(p1, p0) or sub(p2, p0)) with a NaN component makes det
// NaN for every ray: each edge component meets the determinant through a product, and a NaN
// product stays NaN through every sum and fused step. No comparison of the test rejects a NaN,
// so every ray accepts such a triangle with t NaN: a primary ray keeps it only where it held
// nothing yet (t < held t is false), and a shadow ray never counts it (t < max_t is false).
inline bool edgeHasNaN(Vec3 p0, Vec3 p1, Vec3 p2) {
    return hasNaN(sub(p1, p0)) || hasNaN(sub(p2, p0));
}

// Per shadow ray: an origin outside kMaxCoordinate (a hit far along a grazing ray) is answered
// by the walk's own occlusion query instead of the batched one.
inline bool shadowOriginBatchable(Vec3 origin) {
    return vecWithinMagnitude(origin, kMaxCoordinate);
}

}  // namespace accel
}  // namespace mellarin
