/*
 * Traces one primary ray per pixel for its closest hit, casts a shadow ray along the light only
 * when the lit hit asks for one, and colours the pixel from both.
 */
#include "render/walk/renderer_walk.h"

#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/camera.h"
#include "render/shading.h"

namespace mellarin {

void renderWalk(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba, int32_t width,
                int32_t height, Rgb8 base_rgb, kel_render_stats* stats) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Vec3 direction = primaryDirection(setup, x, y, width, height);
            Hit hit = emptyHit();
            if (!closestHit(mesh, setup.eye, direction, base_rgb, &hit)) {
                // A miss leaves the pixel's bytes as the caller passed them.
                continue;
            }
            // Both counters are added to without a reset, so their starting values come from the
            // caller.
            stats->hit_pixels += 1;
            const LitHit lit = lightHit(setup, direction, hit);
            bool occluded = false;
            if (lit.needs_shadow_ray) {
                occluded = anyHit(mesh, lit.shadow_origin, setup.light, kShadowMaxT, base_rgb);
                stats->shadowed_pixels += occluded ? 1 : 0;
            }
            writePixel(rgba, width, x, y, litColor(setup, hit, lit, occluded));
        }
    }
}

}  // namespace mellarin
