// The ray-triangle test: two-sided Moller-Trumbore in single precision, with an absolute
// threshold on the determinant and an absolute minimum hit parameter.
#pragma once

#include "geometry/triangle.h"

namespace mellarin {

struct Hit {
    float t;       // ray parameter, in lengths of the direction vector
    float u;       // weight of the second corner
    float v;       // weight of the third corner
    Triangle tri;  // copy of the triangle that was hit
};

// Below this |det| a ray counts as parallel (or the triangle as degenerate); below this t a
// hit counts as behind the origin. Absolute, not scaled by size or direction length.
constexpr float kDeterminantEpsilon = 1e-7f;
constexpr float kMinHitT = 1e-7f;

// A zero-initialised Hit, the state every Hit starts from.
inline Hit emptyHit() {
    Hit hit{};
    return hit;
}

// Rejections are ordered comparisons written as the condition to reject, so a NaN never
// rejects: a NaN in a corner or the direction reports a hit with NaN t, u and v. Edges and
// corners belong to the triangle. On success *hit (if not null) is replaced whole; on a miss
// it is not touched.
inline bool intersectTriangle(Vec3 origin, Vec3 direction, const Triangle& triangle, Hit* hit) {
    const Vec3 edge1 = sub(triangle.pos1, triangle.pos0);
    const Vec3 edge2 = sub(triangle.pos2, triangle.pos0);
    const Vec3 pvec = cross(direction, edge2);
    const float det = dot(edge1, pvec);
    if (absolute(det) < kDeterminantEpsilon) {
        return false;
    }
    const float inv_det = 1.0f / det;
    const Vec3 tvec = sub(origin, triangle.pos0);
    const float u = dot(tvec, pvec) * inv_det;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const Vec3 qvec = cross(tvec, edge1);
    const float v = dot(direction, qvec) * inv_det;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = dot(edge2, qvec) * inv_det;
    if (t < kMinHitT) {
        return false;
    }
    if (hit != nullptr) {
        *hit = Hit{t, u, v, triangle};
    }
    return true;
}

}  // namespace mellarin
