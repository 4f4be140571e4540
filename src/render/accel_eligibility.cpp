/*
 * Answers whether the mesh positions and the setup's camera and light values all stay within the
 * accelerated paths' magnitude limits; one oversized, infinite or NaN value among them makes it
 * false.
 */
#include "render/accel_eligibility.h"

#include "render/accel_config.h"

namespace mellarin {
namespace accel {

bool tiledRenderApplies(const MeshView& mesh, const RenderSetup& setup) {
    const float* positions = mesh.positions;
    const int32_t position_count = mesh.position_count;
    if (positions == nullptr) {
        return false;
    }
    // Only whole triples are ever read (index * 3 + 2 < count); trailing floats do not matter.
    const int64_t usable = position_count < 0 ? 0 : (static_cast<int64_t>(position_count) / 3) * 3;
    // Vertices that no triangle uses are tested too, since the index list is not consulted. With
    // 11 floats, usable is 9; with none, the setup alone decides.
    for (int64_t i = 0; i < usable; ++i) {
        if (!withinMagnitude(positions[i], kMaxCoordinate)) {
            return false;
        }
    }
    return vecWithinMagnitude(setup.eye, kMaxCoordinate) &&
           vecWithinMagnitude(setup.forward, kMaxUnitComponent) &&
           vecWithinMagnitude(setup.right, kMaxUnitComponent) &&
           vecWithinMagnitude(setup.camera_up, kMaxUnitComponent) &&
           vecWithinMagnitude(setup.light, kMaxUnitComponent) &&
           withinMagnitude(setup.half_width, kMaxHalfExtent) &&
           withinMagnitude(setup.half_height, kMaxHalfExtent);
}

}  // namespace accel
}  // namespace mellarin
