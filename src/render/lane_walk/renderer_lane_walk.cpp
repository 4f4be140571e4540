#include "render/lane_walk/renderer_lane_walk.h"

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "math/pixel.h"
#include "render/shading.h"

namespace mellarin {
namespace {

using ray_lanes::kRayLanes;
using ray_lanes::RayLanes;

// What the walk holds for one hit pixel between its two queries.
struct PendingPixel {
    int32_t x;
    int32_t y;
    Hit hit;
    LitHit lit;
};

// The pixels p .. p + n - 1 in row-major order (the group may run across rows, so that a
// narrow picture still fills the lanes): their rays as the walk traces them, the hit record
// rebuilt from the holder by the walk's own test (the same operations, so the same bits), the
// walk's shading and pixel writes. Only the order of the writes differs, and nothing the call
// reads lies in the buffer.
void renderGroup(const Frame& frame, int64_t p, int32_t n) {
    const MeshView& mesh = *frame.mesh;
    const RenderSetup& setup = *frame.setup;
    const int32_t width = frame.width;
    const ray_lanes::LaneKernels& kernels = *frame.lanes;
    kel_render_stats* stats = frame.stats;
    RayLanes directions{};
    int32_t xs[kRayLanes];
    int32_t ys[kRayLanes];
    int32_t x = static_cast<int32_t>(p % width);
    int32_t y = static_cast<int32_t>(p / width);
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = x;
        ys[i] = y;
        if (++x == width) {
            x = 0;
            ++y;
        }
        const Vec3 d = primaryDirection(setup, xs[i], ys[i], width, frame.height);
        directions.x[i] = d.x;
        directions.y[i] = d.y;
        directions.z[i] = d.z;
    }
    uint32_t holder[kRayLanes];
    uint32_t hits = closestHits(kernels, mesh, setup.eye, directions, n, holder);

    PendingPixel pending[kRayLanes];
    RayLanes origins{};
    int32_t pending_count = 0;
    int32_t shadow_count = 0;
    int32_t shadow_of[kRayLanes];  // pending pixel of each shadow ray
    while (hits != 0) {
        const int32_t i = __builtin_ctz(hits);
        hits &= hits - 1;
        PendingPixel& px = pending[pending_count];
        px.x = xs[i];
        px.y = ys[i];
        const Vec3 d{directions.x[i], directions.y[i], directions.z[i]};
        const uint32_t* corner = mesh.indices + static_cast<int64_t>(holder[i]) * 3;
        const Triangle tri = buildTriangle(mesh, corner[0], corner[1], corner[2], frame.base_rgb);
        px.hit = emptyHit();
        (void)intersectTriangle(setup.eye, d, tri, &px.hit);
        px.lit = lightHit(setup, d, px.hit);
        if (px.lit.needs_shadow_ray) {
            origins.x[shadow_count] = px.lit.shadow_origin.x;
            origins.y[shadow_count] = px.lit.shadow_origin.y;
            origins.z[shadow_count] = px.lit.shadow_origin.z;
            shadow_of[shadow_count] = pending_count;
            ++shadow_count;
        }
        ++pending_count;
    }
    stats->hit_pixels += pending_count;

    bool occluded[kRayLanes] = {};
    if (shadow_count > 0) {
        const ray_lanes::TriangleList all{nullptr, static_cast<int64_t>(mesh.index_count) / 3};
        uint32_t blocked = anyHits(kernels, mesh, all, setup.light, origins, shadow_count);
        while (blocked != 0) {
            const int32_t j = __builtin_ctz(blocked);
            blocked &= blocked - 1;
            occluded[shadow_of[j]] = true;
            stats->shadowed_pixels += 1;
        }
    }
    for (int32_t i = 0; i < pending_count; ++i) {
        const PendingPixel& px = pending[i];
        writePixel(frame.rgba, width, px.x, px.y, litColor(setup, px.hit, px.lit, occluded[i]));
    }
}

}  // namespace

void renderLaneWalk(const Frame& frame) {
    const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
    for (int64_t p = 0; p < pixels; p += kRayLanes) {
        const int32_t n = pixels - p < kRayLanes ? static_cast<int32_t>(pixels - p) : kRayLanes;
        renderGroup(frame, p, n);
    }
}

}  // namespace mellarin
