/*
 * Finishes one pixel before starting the next: camera ray, nearest hit, Lambert term, a shadow ray
 * if one is needed, then the write.
 */
#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/camera.h"
#include "render/renderer.h"
#include "render/shading.h"

namespace mellarin {

void renderMeshReference(const float* positions, int32_t position_count, const float* normals,
                         int32_t normal_count, const float* colors, int32_t color_count,
                         const uint32_t* indices, int32_t index_count,
                         const kel_render_params& params, uint8_t* rgba, int32_t width,
                         int32_t height, Rgb8 base_rgb, kel_render_stats* stats) {
    const RenderSetup setup = setupCamera(params, width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Vec3 direction = primaryDirection(setup, x, y, width, height);
            Hit hit = emptyHit();
            if (!closestHit(positions, position_count, normals, normal_count, colors, color_count,
                            indices, index_count, setup.eye, direction, base_rgb, &hit)) {
                // A miss leaves the pixel's bytes as the caller filled them and moves neither
                // counter.
                continue;
            }
            stats->hit_pixels += 1;
            const Vec3 normal = barycentricNormal(hit);
            const Vec3 point = hitPoint(setup.eye, direction, hit.t);
            float lambert = lambertTerm(normal, setup.light);
            // A shadow ray could only zero the term, so one that is not above zero skips the query
            // and is never counted as shadowed.
            if (setup.shadows_on && lambert > 0.0f) {
                const Vec3 origin = shadowRayOrigin(point, normal);
                if (anyHit(positions, position_count, normals, normal_count, colors, color_count,
                           indices, index_count, origin, setup.light, kShadowMaxT, base_rgb)) {
                    // The pixel is still shaded and written, and counts in both hit_pixels and
                    // shadowed_pixels.
                    lambert = 0.0f;
                    stats->shadowed_pixels += 1;
                }
            }
            // Writing before the next ray is traced matters when rgba overlaps the mesh arrays:
            // later queries then read the changed bytes.
            writePixel(rgba, width, x, y, shadedColor(setup, hit, lambert));
        }
    }
}

}  // namespace mellarin
