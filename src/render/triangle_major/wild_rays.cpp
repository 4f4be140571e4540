/*
 * Tests the few triangles handled apart from the rest against rays in groups of kRayLanes and
 * records the result in state shared with other steps. One entry point takes a single triangle k
 * over the whole picture: each pixel's four bytes hold either background or the triangle that has
 * it so far, and the pixels that takePixels returns are overwritten with k. The other takes a list
 * of triangles over a batch of shadow origins, setting flags in the batch and lowering its count
 * of open origins.
 */
#include "render/triangle_major/wild_rays.h"

#include "render/triangle_major/pixel_state.h"

namespace mellarin {
namespace triangle_major {
namespace {

using lane_walk::kRayLanes;

// The pixel after (x, y) in row-major order.
void stepPixel(int32_t width, int32_t* x, int32_t* y) {
    if (++*x == width) {
        *x = 0;
        ++*y;
    }
}

}  // namespace

void coverWildTriangle(const MeshView& mesh, const RenderSetup& setup, uint8_t* rgba, int32_t width,
                       int32_t height, const lane_walk::LaneKernels& kernels, uint32_t k) {
    lane_walk::PixelLanes pixels{};
    pixels.setup = &setup;
    pixels.width = width;
    pixels.height = height;
    const int64_t count = static_cast<int64_t>(width) * height;
    // Groups of eight in row-major order, across rows, so that narrow pictures fill the lanes;
    // (x, y) is the group's next pixel.
    int32_t x = 0;
    int32_t y = 0;
    for (int64_t p = 0; p < count; p += kRayLanes) {
        // With 20 pixels the groups hold 8, 8 and 4.
        const int32_t n = count - p < kRayLanes ? static_cast<int32_t>(count - p) : kRayLanes;
        uint32_t holder[kRayLanes] = {};
        uint32_t held = 0;
        for (int32_t i = 0; i < kRayLanes; ++i) {
            pixels.x[i] = x;
            pixels.y[i] = y;
            if (i >= n) {
                continue;  // lanes past the picture repeat its last pixel, unused
            }
            const uint32_t state = loadState(rgba + 4 * (p + i));
            if (!isBackground(state)) {
                // A background pixel leaves its holder at 0, which could also be an index, so the
                // bit in held tells the two apart.
                holder[i] = holderOf(state);
                held |= 1u << i;
            }
            // The step after the group's last pixel waits until the loop ends; otherwise the spare
            // lanes would hold a position outside the picture.
            if (i + 1 < n) {
                stepPixel(width, &x, &y);
            }
        }
        stepPixel(width, &x, &y);
        uint32_t take = takePixels(kernels, mesh, pixels, n, k, holder, held);
        while (take != 0) {
            const int32_t i = __builtin_ctz(take);
            take &= take - 1;
            storeState(rgba + 4 * (p + i), holderState(k));
        }
    }
}

void occludeByWildTriangles(const MeshView& mesh, const uint32_t* wild, int32_t wild_count,
                            Vec3 light, const lane_walk::LaneKernels& kernels, ShadowBatch& batch) {
    if (wild_count == 0) {
        return;
    }
    const lane_walk::TriangleList list{wild, wild_count};
    // Stops early once no origin is left open, since further hits could change nothing.
    for (int32_t first = 0; first < batch.count && batch.unresolved > 0; first += kRayLanes) {
        const int32_t n = batch.count - first < kRayLanes ? batch.count - first : kRayLanes;
        lane_walk::RayLanes origins{};
        for (int32_t i = 0; i < n; ++i) {
            origins.x[i] = batch.ox[first + i];
            origins.y[i] = batch.oy[first + i];
            origins.z[i] = batch.oz[first + i];
        }
        uint32_t blocked = anyHits(kernels, mesh, list, light, origins, n);
        while (blocked != 0) {
            const int32_t i = first + __builtin_ctz(blocked);
            blocked &= blocked - 1;
            // An origin may have been marked before this call and is still tested here, so the
            // count drops only on the first mark.
            if (batch.occluded[i] == 0) {
                batch.occluded[i] = 1;
                batch.unresolved -= 1;
            }
        }
    }
}

}  // namespace triangle_major
}  // namespace mellarin
