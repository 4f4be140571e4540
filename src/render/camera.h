// Pinhole camera and light set up once per render call, and the primary ray of each pixel.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "mellarin_core.h"

namespace mellarin {

struct RenderSetup {
    Vec3 eye;
    Vec3 forward;    // unit vector from the eye towards the target
    Vec3 right;      // unit vector, forward x normalised up
    Vec3 camera_up;  // right x forward, not normalised again
    float half_width;
    float half_height;
    Vec3 light;  // normalised light_dir
    float ambient;
    float diffuse;
    bool shadows_on;
};

constexpr float kDefaultFovDegrees = 45.0f;
constexpr float kDefaultAmbient = 0.2f;
constexpr float kDefaultDiffuse = 0.9f;
constexpr float kPi = 3.1415927f;

// Defaults are chosen by an ordered "> 0" test, so 0, negative values and NaN select them.
inline float positiveOr(float value, float fallback) {
    return value > 0.0f ? value : fallback;
}

// width and height are the clamped image size, both at least 1.
RenderSetup setupCamera(const kel_render_params& params, int32_t width, int32_t height);

// Unit direction of the ray through the centre of pixel (x, y); row 0 is the top.
inline Vec3 primaryDirection(const RenderSetup& setup, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
    const float q = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
    const float sx = std::fma(q, 2.0f, -1.0f) * setup.half_width;
    const float r = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float sy = std::fma(-r, 2.0f, 1.0f) * setup.half_height;
    const Vec3 along = add(add(setup.forward, scale(setup.right, sx)), scale(setup.camera_up, sy));
    return normalize(along);
}

}  // namespace mellarin
