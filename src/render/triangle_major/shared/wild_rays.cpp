#include "render/triangle_major/shared/wild_rays.h"

#include "render/triangle_major/shared/pixel_state.h"

namespace mellarin {
namespace triangle_major {
using ray_lanes::kRayLanes;
static_assert(kRayLanes == triangle_major::kLanes,
              "the row test and the lane kernels share groups");

void coverWildTriangle(const Frame& frame, const PrimaryTerms& terms, uint32_t k) {
    const int32_t width = frame.width;
    ray_lanes::PixelLanes pixels{};
    PrimaryRays rays;
    for (int32_t y = 0; y < frame.height; ++y) {
        uint8_t* row = frame.rgba + 4 * static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; x += kRayLanes) {
            const int32_t n = width - x < kRayLanes ? width - x : kRayLanes;
            // Most pixels reject the triangle: the row test, with its ray-independent terms
            // made once, finds the ones that accept it.
            const uint32_t accepted = rowTest(*frame.kernels, frame, terms, x, n, y, &rays);
            if (accepted == 0) {
                continue;
            }
            uint32_t holder[kRayLanes] = {};
            uint32_t held = 0;
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t state = loadState(row + 4 * (x + i));
                if (!isBackground(state)) {
                    holder[i] = holderOf(state);
                    held |= 1u << i;
                }
            }
            // A free pixel is the first to accept, so it is taken; a group with a held one is
            // decided by the lane kernel, which repeats the same test (the walk's operations in
            // both, so it accepts the same rays) and recomputes the holders' t in lanes.
            uint32_t take = accepted & ~held;
            if ((accepted & held) != 0) {
                for (int32_t i = 0; i < kRayLanes; ++i) {
                    pixels.x[i] = i < n ? x + i : x;
                    pixels.y[i] = y;
                }
                take = takePixels(*frame.lanes, frame, pixels, n, k, holder, held);
            }
            while (take != 0) {
                const int32_t i = __builtin_ctz(take);
                take &= take - 1;
                storeState(row + 4 * (x + i), holderState(k));
            }
        }
    }
}

void occludeByWildTriangles(const Frame& frame, const uint32_t* wild, int32_t wild_count,
                            ShadowBatch& batch) {
    if (wild_count == 0) {
        return;
    }
    const ray_lanes::TriangleList list{wild, wild_count};
    for (int32_t first = 0; first < batch.count && batch.unresolved > 0; first += kRayLanes) {
        const int32_t n = batch.count - first < kRayLanes ? batch.count - first : kRayLanes;
        ray_lanes::RayLanes origins{};
        for (int32_t i = 0; i < n; ++i) {
            origins.x[i] = batch.ox[first + i];
            origins.y[i] = batch.oy[first + i];
            origins.z[i] = batch.oz[first + i];
        }
        uint32_t blocked = anyHits(*frame.lanes, *frame.mesh, list, frame.setup->light, origins, n);
        while (blocked != 0) {
            const int32_t i = first + __builtin_ctz(blocked);
            blocked &= blocked - 1;
            if (batch.occluded[i] == 0) {
                batch.occluded[i] = 1;
                batch.unresolved -= 1;
            }
        }
    }
}

}  // namespace triangle_major
}  // namespace mellarin
