// The library's camera and shading for a renderer that finds its hits another way: the
// benchmark's yardstick traces the same rays with another ray tracer and must then do the
// same per-pixel work as the library and write the same bytes for the same hits. Only the two
// ray queries are the caller's; rays, hit record, shading and pixel writes are the walk's own.
#pragma once

#include <cstdint>

#include "geometry/intersect.h"
#include "geometry/mesh_view.h"
#include "math/color.h"
#include "math/pixel.h"
#include "math/scalar.h"
#include "math/vec3.h"
#include "mellarin_core.h"
#include "render/camera.h"
#include "render/shading.h"

namespace mellarin {

class HitShader {
  public:
    // Rays start no nearer than this along their direction; shadow rays look no farther.
    static constexpr float kRayMinT = kMinHitT;
    static constexpr float kShadowRayMaxT = kShadowMaxT;

    // A hit shaded up to the shadow query.
    struct Pending {
        Hit hit;
        LitHit lit;
    };

    // The image size is clamped to at least 1 x 1, as the frame does.
    HitShader(const MeshView& mesh, const kel_render_params& params)
        : mesh_(mesh),
          width_(maxOf(1, params.width)),
          height_(maxOf(1, params.height)),
          setup_(setupCamera(params, width_, height_)),
          base_rgb_(rgb8FromFloats(params.base_color)) {}

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    Vec3 eye() const { return setup_.eye; }
    Vec3 light() const { return setup_.light; }

    // Unit direction of pixel (x, y)'s primary ray from eye().
    Vec3 primaryDirection(int32_t x, int32_t y) const {
        return mellarin::primaryDirection(setup_, x, y, width_, height_);
    }

    // The hit of that ray on triangle k (entries 3k .. 3k + 2 of the indices) at parameter t
    // with barycentric weights u, v, lit up to the shadow query: when pending.lit
    // needs_shadow_ray, the caller asks whether anything lies along light() from
    // pending.lit.shadow_origin closer than kShadowRayMaxT.
    Pending shade(Vec3 direction, uint32_t triangle, float t, float u, float v) const {
        const uint32_t* corner = mesh_.indices + static_cast<int64_t>(triangle) * 3;
        Pending pending;
        pending.hit = emptyHit();
        pending.hit.t = t;
        pending.hit.u = u;
        pending.hit.v = v;
        pending.hit.tri = buildTriangle(mesh_, corner[0], corner[1], corner[2], base_rgb_);
        pending.lit = lightHit(setup_, direction, pending.hit);
        return pending;
    }

    // Writes the pixel once the shadow query (if any) has answered.
    void writeShaded(uint8_t* rgba, int32_t x, int32_t y, const Pending& pending,
                     bool occluded) const {
        writePixel(rgba, width_, x, y, litColor(setup_, pending.hit, pending.lit, occluded));
    }

  private:
    MeshView mesh_;
    int32_t width_;
    int32_t height_;
    RenderSetup setup_;
    Rgb8 base_rgb_;
};

}  // namespace mellarin
