// The portable shading kernel: the walk's shading functions, one pixel at a time.
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/shading.h"
#include "render/triangle_major/shading/shade_kernel.h"

namespace mellarin {
namespace triangle_major {

uint32_t shadeGroupScalar(const Frame& frame, ShadeGroup& group, int32_t n) {
    const RenderSetup& setup = *frame.setup;
    const MeshView& m = *frame.mesh;
    const float dark_shade = shadeFactor(setup, 0.0f);
    uint32_t needs_shadow = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 direction =
            primaryDirection(setup, group.x[i], group.y[i], frame.width, frame.height);
        const int64_t first = static_cast<int64_t>(group.triangle[i]) * 3;
        const Triangle tri = buildTriangle(m, m.indices[first], m.indices[first + 1],
                                           m.indices[first + 2], frame.base_rgb);
        // The holder was accepted for this very ray with these operations, so the test accepts
        // it again; were it to miss, the hit would stay empty, in every kernel alike.
        Hit hit = emptyHit();
        (void)intersectTriangle(setup.eye, direction, tri, &hit);
        const LitHit lit = lightHit(setup, direction, hit);
        // litColor with and without occlusion, the surface colour interpolated once for both.
        const Rgb8 surface = barycentricColor(hit);
        group.lit[i] = shadeSurface(surface, shadeFactor(setup, lit.lambert));
        group.dark[i] = shadeSurface(surface, dark_shade);
        group.origin_x[i] = lit.shadow_origin.x;
        group.origin_y[i] = lit.shadow_origin.y;
        group.origin_z[i] = lit.shadow_origin.z;
        needs_shadow |= lit.needs_shadow_ray ? 1u << i : 0u;
    }
    return needs_shadow;
}

}  // namespace triangle_major
}  // namespace mellarin
