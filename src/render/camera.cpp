/*
 * Turns the caller's raw render parameters into the eye, the view axes, the image plane's half
 * extents and the light, which primaryDirection and the shading then read for each pixel. The axes
 * build on each other, so forward must come first, then right, then camera_up.
 */
#include "render/camera.h"

#include "math/scalar.h"

namespace mellarin {

RenderSetup setupCamera(const kel_render_params& params, int32_t width, int32_t height) {
    RenderSetup setup;
    setup.eye = Vec3{params.eye[0], params.eye[1], params.eye[2]};
    const Vec3 target{params.target[0], params.target[1], params.target[2]};
    const Vec3 up = normalize(Vec3{params.up[0], params.up[1], params.up[2]});
    setup.forward = normalize(sub(target, setup.eye));
    setup.right = normalize(cross(setup.forward, up));
    setup.camera_up = cross(setup.right, setup.forward);

    // Three separately rounded steps: times pi, divided by 180, halved. +inf is kept as given.
    const float fov = positiveOr(params.fov_degrees, kDefaultFovDegrees);
    const float radians = (fov * kPi) / 180.0f;
    // For the default 45 degrees this is tan(22.5 degrees), about 0.414. An 800 x 400 image has
    // aspect 2, so half_width becomes about 0.828.
    setup.half_height = tangent(radians * 0.5f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    setup.half_width = setup.half_height * aspect;

    setup.light = normalize(Vec3{params.light_dir[0], params.light_dir[1], params.light_dir[2]});
    setup.ambient = positiveOr(params.ambient, kDefaultAmbient);
    setup.diffuse = positiveOr(params.diffuse, kDefaultDiffuse);
    setup.shadows_on = params.shadows != 0;
    return setup;
}

}  // namespace mellarin
