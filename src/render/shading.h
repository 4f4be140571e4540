// Shading of one hit: ambient plus Lambert from one directional light, the shadow-ray origin,
// and the final byte colour. Shared by every render path (and by the benchmark's yardstick,
// through render/hit_shader.h) so their bytes cannot drift apart.
#pragma once

#include "geometry/interpolate.h"
#include "math/scalar.h"
#include "render/camera.h"

namespace mellarin {

// Shadow rays start this far off the surface, along the (possibly back-facing) normal, and
// look for occluders closer than kShadowMaxT.
constexpr float kShadowOffset = 0.0001f;
constexpr float kShadowMaxT = 1000000.0f;

// The larger of 0 and n . l, with 0 first so a NaN gives 0. The normal is never flipped
// towards the camera or the light: a back side facing away from the light gets ambient only.
inline float lambertTerm(Vec3 normal, Vec3 light) {
    return maxOf(0.0f, dot(normal, light));
}

inline Vec3 hitPoint(Vec3 eye, Vec3 direction, float t) {
    return add(eye, scale(direction, t));
}

inline Vec3 shadowRayOrigin(Vec3 point, Vec3 normal) {
    return add(point, scale(normal, kShadowOffset));
}

// clamp01(diffuse * lambert + ambient), fused: the share of the surface colour a point keeps.
inline float shadeFactor(const RenderSetup& setup, float lambert) {
    return clamp01(std::fma(setup.diffuse, lambert, setup.ambient));
}

// Each channel of the surface colour times the shade, rounded to a byte.
inline Rgb8 shadeSurface(Rgb8 surface, float shade) {
    const uint8_t r = clampByte(static_cast<float>(surface.r) * shade);
    const uint8_t g = clampByte(static_cast<float>(surface.g) * shade);
    const uint8_t b = clampByte(static_cast<float>(surface.b) * shade);
    return Rgb8{r, g, b};
}

inline Rgb8 shadedColor(const RenderSetup& setup, const Hit& hit, float lambert) {
    return shadeSurface(barycentricColor(hit), shadeFactor(setup, lambert));
}

// A primary hit lit up to the shadow query, which lies between the two halves of the shading
// and is answered differently by each render path (at once, batched, or by another tracer).
struct LitHit {
    Vec3 normal;
    float lambert;
    bool needs_shadow_ray;  // shadows on and the surface faces the light
    Vec3 shadow_origin;     // meaningful only when needs_shadow_ray
};

// Normal, hit point and Lambert term of the hit found along `direction` from the eye; the
// shadow ray's origin when one is cast (never for a surface facing away from the light).
inline LitHit lightHit(const RenderSetup& setup, Vec3 direction, const Hit& hit) {
    LitHit lit;
    lit.normal = barycentricNormal(hit);
    const Vec3 point = hitPoint(setup.eye, direction, hit.t);
    lit.lambert = lambertTerm(lit.normal, setup.light);
    lit.needs_shadow_ray = setup.shadows_on && lit.lambert > 0.0f;
    lit.shadow_origin = lit.needs_shadow_ray ? shadowRayOrigin(point, lit.normal) : point;
    return lit;
}

// The pixel's colour once the shadow query has answered: an occluded point keeps only the
// ambient term.
inline Rgb8 litColor(const RenderSetup& setup, const Hit& hit, const LitHit& lit, bool occluded) {
    return shadedColor(setup, hit, occluded ? 0.0f : lit.lambert);
}

}  // namespace mellarin
