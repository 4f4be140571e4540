// The ray-independent part of intersectTriangle for shadow rays: every shadow ray runs along
// the same light direction, so pvec = cross(light, edge2), det and inv_det belong to the
// triangle, and a triangle whose determinant intersectTriangle rejects rejects every ray.
#pragma once

#include "geometry/intersect.h"
#include "math/vec3.h"
#include "render/shading.h"

namespace mellarin {

struct ShadowTerms {
    Vec3 pos0;
    Vec3 edge1;  // sub(pos1, pos0)
    Vec3 edge2;  // sub(pos2, pos0)
    Vec3 light;
    Vec3 pvec;  // cross(light, edge2)
    float inv_det;
};

// False when intersectTriangle rejects the determinant (for every origin).
inline bool shadowTerms(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 light, ShadowTerms* terms) {
    terms->pos0 = p0;
    terms->edge1 = sub(p1, p0);
    terms->edge2 = sub(p2, p0);
    terms->light = light;
    terms->pvec = cross(light, terms->edge2);
    const float det = dot(terms->edge1, terms->pvec);
    if (absolute(det) < kDeterminantEpsilon) {
        return false;
    }
    terms->inv_det = 1.0f / det;
    return true;
}

// intersectTriangle(origin, light, triangle) && t < kShadowMaxT for the terms already computed:
// the same operations, in the same order, on the same operands (tvec, u, qvec, v, t).
inline bool shadowOccludes(const ShadowTerms& terms, Vec3 origin) {
    const Vec3 tvec = sub(origin, terms.pos0);
    const float u = dot(tvec, terms.pvec) * terms.inv_det;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const Vec3 qvec = cross(tvec, terms.edge1);
    const float v = dot(terms.light, qvec) * terms.inv_det;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = dot(terms.edge2, qvec) * terms.inv_det;
    return !(t < kMinHitT) && t < kShadowMaxT;
}

}  // namespace mellarin
