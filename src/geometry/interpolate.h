// Shading normal and surface colour at a hit, weighted by its barycentric coordinates.
#pragma once

#include "geometry/intersect.h"

namespace mellarin {

// Weight of the first corner: (1 - u) - v, each step rounded.
inline float firstCornerWeight(const Hit& hit) {
    return (1.0f - hit.u) - hit.v;
}

// w*a + u*b + v*c accumulated left to right: u*b rounded on its own, w*a fused with that
// sum, v*c fused with the final addition.
inline float weightedSum(float w, float a, float u, float b, float v, float c) {
    return std::fma(v, c, std::fma(w, a, u * b));
}

// Corner normals are weighted as stored (a longer one weighs more), then normalised; a sum
// too short to normalise gives (0, 0, 1).
inline Vec3 barycentricNormal(const Hit& hit) {
    const float w = firstCornerWeight(hit);
    const Triangle& tri = hit.tri;
    const Vec3 sum{weightedSum(w, tri.nrm0.x, hit.u, tri.nrm1.x, hit.v, tri.nrm2.x),
                   weightedSum(w, tri.nrm0.y, hit.u, tri.nrm1.y, hit.v, tri.nrm2.y),
                   weightedSum(w, tri.nrm0.z, hit.u, tri.nrm1.z, hit.v, tri.nrm2.z)};
    return normalize(sum);
}

// Sums on the byte scale 0..255, each rounded half away from zero and clamped.
inline Rgb8 barycentricColor(const Hit& hit) {
    const float w = firstCornerWeight(hit);
    const Triangle& tri = hit.tri;
    const uint8_t r = clampByte(weightedSum(w, tri.rgb0.r, hit.u, tri.rgb1.r, hit.v, tri.rgb2.r));
    const uint8_t g = clampByte(weightedSum(w, tri.rgb0.g, hit.u, tri.rgb1.g, hit.v, tri.rgb2.g));
    const uint8_t b = clampByte(weightedSum(w, tri.rgb0.b, hit.u, tri.rgb1.b, hit.v, tri.rgb2.b));
    return Rgb8{r, g, b};
}

}  // namespace mellarin
