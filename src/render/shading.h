// Shading of one hit: ambient plus Lambert from one directional light, the shadow-ray origin,
// and the final byte colour. Shared by every render path so their bytes cannot drift apart.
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

// clamp01(diffuse * lambert + ambient), fused; each channel times the shade, rounded to a byte.
inline Rgb8 shadedColor(const RenderSetup& setup, const Hit& hit, float lambert) {
    const float shade = clamp01(std::fma(setup.diffuse, lambert, setup.ambient));
    const Rgb8 surface = barycentricColor(hit);
    const uint8_t r = clampByte(static_cast<float>(surface.r) * shade);
    const uint8_t g = clampByte(static_cast<float>(surface.g) * shade);
    const uint8_t b = clampByte(static_cast<float>(surface.b) * shade);
    return Rgb8{r, g, b};
}

}  // namespace mellarin
