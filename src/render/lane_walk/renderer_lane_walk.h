// The lane walk: the per-ray walk's work eight rays at a time. Every primary ray still tests
// every triangle in index order and every shadow ray runs until its first occluder, with the
// walk's operations lane by lane, so it gives the walk's bytes and counters for every input
// it is given. It reads nothing it writes: a call whose output buffer overlaps its inputs is
// for the walk itself.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/ray_lanes/lane_kernels.h"

namespace mellarin {

// renderWalk's contract on the frame, with the ray-triangle loops of frame.lanes.
void renderLaneWalk(const Frame& frame);

}  // namespace mellarin
