// The primary-ray test split in two: the terms every ray from the eye shares, computed once per
// triangle, and the rest of the test for one ray direction.
#pragma once

#include "geometry/intersect.h"
#include "math/scalar.h"
#include "math/vec3.h"

namespace mellarin {

// The pixel-independent part of intersectTriangle for primary rays, with the walk's own
// operations on the same operands: edge1 = sub(pos1, pos0), edge2 = sub(pos2, pos0),
// tvec = sub(eye, pos0), qvec = cross(tvec, edge1), tnum = dot(edge2, qvec).
struct PrimaryTerms {
    Vec3 edge1;
    Vec3 edge2;
    Vec3 tvec;
    Vec3 qvec;
    float tnum;
};

inline PrimaryTerms primaryTerms(Vec3 eye, Vec3 p0, Vec3 p1, Vec3 p2) {
    PrimaryTerms terms;
    terms.edge1 = sub(p1, p0);
    terms.edge2 = sub(p2, p0);
    terms.tvec = sub(eye, p0);
    terms.qvec = cross(terms.tvec, terms.edge1);
    terms.tnum = dot(terms.edge2, terms.qvec);
    return terms;
}

// intersectTriangle(eye, direction, triangle) with the terms above already computed: the same
// operations, in the same order, on the same operands (pvec, det, inv_det, u, v, t), and the
// rejections written as that test writes them, so a NaN never rejects.
inline bool acceptPrimary(const PrimaryTerms& terms, Vec3 direction, float* t_out) {
    const Vec3 pvec = cross(direction, terms.edge2);
    const float det = dot(terms.edge1, pvec);
    if (absolute(det) < kDeterminantEpsilon) {
        return false;
    }
    const float inv_det = 1.0f / det;
    const float u = dot(terms.tvec, pvec) * inv_det;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const float v = dot(direction, terms.qvec) * inv_det;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = terms.tnum * inv_det;
    if (t < kMinHitT) {
        return false;
    }
    *t_out = t;
    return true;
}

}  // namespace mellarin
