// Queries over the whole mesh: the nearest hit along a ray, and whether anything blocks a ray.
// Both walk the complete index triples in order and assemble and test every triangle anew;
// nothing is cached between rays.
#pragma once

#include <cstdint>

#include "geometry/intersect.h"
#include "geometry/mesh_view.h"

namespace mellarin {

// Nearest hit along the ray. Every triangle is tested. A candidate replaces the best hit only
// when its t is strictly smaller, so among equal t the first in index order wins; the first
// hit is taken without comparison (even with a NaN t). *hit, if not null, is written once,
// after the walk, and only when the result is true.
bool closestHit(const MeshView& mesh, Vec3 origin, Vec3 direction, Rgb8 base_rgb, Hit* hit);

// True when some triangle is hit with t < max_t (a NaN t never counts); stops at the first.
bool anyHit(const MeshView& mesh, Vec3 origin, Vec3 direction, float max_t, Rgb8 base_rgb);

}  // namespace mellarin
