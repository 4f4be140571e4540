/*
 * Turns a camera by a fraction of a pixel: it derives the view's right and up axes, converts the
 * sample's offset into a shift on the image plane at distance 1, and moves only the target,
 * leaving every other field as given.
 */
#include "meshprep/sub_pixel_camera.h"

#include <cmath>

namespace mellarin {

kel_render_params subPixelParams(const kel_render_params& params, int factor, int sx, int sy) {
    // The camera basis as the library builds it, in double.
    double eye[3], forward[3], up[3], distance = 0.0, up_len = 0.0;
    for (int i = 0; i < 3; ++i) {
        eye[i] = double(params.eye[i]);
        forward[i] = double(params.target[i]) - eye[i];
        distance += forward[i] * forward[i];
        up[i] = double(params.up[i]);
        up_len += up[i] * up[i];
    }
    distance = std::sqrt(distance);
    up_len = std::sqrt(up_len);
    kel_render_params out = params;
    // Negated comparisons also catch NaN; with the eye on its target or a zero up vector there is
    // no basis, so the record goes back unchanged.
    if (!(distance > 0.0) || !(up_len > 0.0) || !std::isfinite(distance + up_len)) return out;
    for (int i = 0; i < 3; ++i) {
        forward[i] /= distance;
        up[i] /= up_len;
    }
    double right[3] = {forward[1] * up[2] - forward[2] * up[1],
                       forward[2] * up[0] - forward[0] * up[2],
                       forward[0] * up[1] - forward[1] * up[0]};
    const double right_len =
        std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    // Zero when up is parallel to the view direction.
    if (!(right_len > 0.0)) return out;
    for (double& r : right) r /= right_len;
    const double camera_up[3] = {right[1] * forward[2] - right[2] * forward[1],
                                 right[2] * forward[0] - right[0] * forward[2],
                                 right[0] * forward[1] - right[1] * forward[0]};
    const double fov = params.fov_degrees > 0.0f ? double(params.fov_degrees) : 45.0;
    const double half_height = std::tan(fov * 3.14159265358979323846 / 360.0);
    const double half_width = half_height * double(params.width) / double(params.height);
    // Offsets from the pixel's centre in pixels, then on the image plane at distance 1.
    const double dx = (sx + 0.5) / factor - 0.5;
    // With factor 2, sy 0 and 1 give -0.25 and 0.25; factor 1 gives 0, no turn.
    const double dy = (sy + 0.5) / factor - 0.5;
    const double shift_right = dx * 2.0 * half_width / params.width;
    // Negated because sy counts down the picture while camera_up points up.
    const double shift_up = -dy * 2.0 * half_height / params.height;
    for (int i = 0; i < 3; ++i) {
        const double d = forward[i] + shift_right * right[i] + shift_up * camera_up[i];
        // The target slides in the plane through the old one, perpendicular to forward.
        out.target[i] = static_cast<float>(eye[i] + distance * d);
    }
    return out;
}

}  // namespace mellarin
