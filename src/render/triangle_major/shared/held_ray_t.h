// The holder's t on a contested pixel: the part of intersectTriangle that computes t.
#pragma once

#include "math/vec3.h"

namespace mellarin {
namespace triangle_major {

// intersectTriangle's t for a ray that it accepts: edge1, edge2, pvec, det, inv_det, tvec,
// qvec and t with its operations, in its order, on the same operands, so the same bits. Its
// rejections only decide whether t is reported, never its value, and are left out: a pixel is
// held only by a triangle whose test accepted the pixel's ray (a triangle with a NaN edge takes
// a free pixel untested, but intersectTriangle accepts every ray for it, with t NaN, and so
// does this). Inline, so that a kernel compiled for FMA turns each std::fma into one vfmadd.
inline float heldRayT(Vec3 eye, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 edge1 = sub(p1, p0);
    const Vec3 edge2 = sub(p2, p0);
    const Vec3 pvec = cross(direction, edge2);
    const float det = dot(edge1, pvec);
    const float inv_det = 1.0f / det;
    const Vec3 tvec = sub(eye, p0);
    const Vec3 qvec = cross(tvec, edge1);
    return dot(edge2, qvec) * inv_det;
}

}  // namespace triangle_major
}  // namespace mellarin
