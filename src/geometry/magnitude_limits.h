// The magnitude limits the fast renderers check per value: within them no step of the
// intersection test can overflow, so the interval culls and the footprint proofs hold.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/scalar.h"
#include "math/vec3.h"

namespace mellarin {

// Magnitude limits under which no quantity of the intersection test, evaluated on floats or
// on the interval enclosures, can overflow: with |coordinate| <= 2^24 and |direction| <= 2,
// edges and the origin offset stay below 2^25, the cross products below 2^52, the dot
// products below 2^80, and 1/det is at most 1e7 once |det| >= 1e-7, so u, v and t stay below
// 2^104, far from FLT_MAX (about 2^128). Without an overflow no infinity and no NaN can
// arise, which the interval reasoning needs.
constexpr float kMaxCoordinate = 16777216.0f;  // 2^24, for positions, the eye and shadow origins
constexpr float kMaxUnitComponent = 2.0f;      // the light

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

}  // namespace mellarin
