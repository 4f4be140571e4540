// Magnitude limits of the accelerated paths' interval culls and footprint proofs.
#pragma once

#include <cstdint>

namespace mellarin {
namespace accel {

// Magnitude limits under which no quantity of the intersection test, evaluated on floats or
// on the interval enclosures, can overflow: with |coordinate| <= 2^24 and |direction| <= 2,
// edges and the origin offset stay below 2^25, the cross products below 2^52, the dot
// products below 2^80, and 1/det is at most 1e7 once |det| >= 1e-7, so u, v and t stay below
// 2^104, far from FLT_MAX (about 2^128). Without an overflow no infinity and no NaN can
// arise, which the interval reasoning needs.
constexpr float kMaxCoordinate = 16777216.0f;  // 2^24, for positions, the eye and shadow origins
constexpr float kMaxUnitComponent = 2.0f;      // the light

}  // namespace accel
}  // namespace mellarin
