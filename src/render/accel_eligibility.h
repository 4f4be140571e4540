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

// Per shadow ray: an origin outside kMaxCoordinate (a hit far along a grazing ray) is answered
// by the walk's own occlusion query instead of the batched one.
inline bool shadowOriginBatchable(Vec3 origin) {
    return vecWithinMagnitude(origin, kMaxCoordinate);
}

}  // namespace accel
}  // namespace mellarin
