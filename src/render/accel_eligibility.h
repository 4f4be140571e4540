// When the tiled renderer is known to reproduce the per-ray walk, and when it must hand the
// whole call to the walk instead.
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

// True when the tiled renderer may take the call: every float of every complete position
// triple (the only floats the walk ever reads) and the eye lie within kMaxCoordinate, the
// camera basis and the light are finite (their components within kMaxUnitComponent), and both
// half extents lie within kMaxHalfExtent. Then no step of the intersection test can overflow,
// so every value is finite and the interval culls are sound. Otherwise (NaN, infinities, huge
// coordinates, a field of view whose tangent explodes) the caller uses the per-ray walk.
// Normals and colours never enter the intersection test and are not looked at.
bool tiledRenderApplies(const MeshView& mesh, const RenderSetup& setup);

// Per shadow ray: an origin outside kMaxCoordinate (a hit far along a grazing ray) is answered
// by the walk's own occlusion query instead of the batched one.
inline bool shadowOriginBatchable(Vec3 origin) {
    return vecWithinMagnitude(origin, kMaxCoordinate);
}

}  // namespace accel
}  // namespace mellarin
