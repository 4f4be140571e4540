// Why the bytes are the walk's: a held pixel's holder is the triangle the walk's nearest-hit
// query ends with for the pixel's ray, the kernel rebuilds that hit with intersectTriangle and
// lights it with the walk's functions (shade_kernel.h), and the colour chosen is litColor's
// for the occlusion the walk's query would report ([exactness B1-B5], or that query itself for
// an origin beyond the batches' magnitude limit). Pixels are independent, so grouping them by
// eight changes no value; the groups are finished in the order the pixels were met, so the
// shadow batches receive the same rays in the same order as when pixels went one at a time.
#include "render/triangle_major/shading/shading_pass.h"

#include "geometry/magnitude_limits.h"
#include "geometry/scene_query.h"
#include "math/pixel.h"
#include "render/shading.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/shared/packed_states.h"
#include "render/triangle_major/shared/pixel_state.h"

namespace mellarin {
namespace triangle_major {
namespace {

using triangle_major::kLanes;

// The picture is walked in squares of this side, so that consecutive shadow rays start close
// together and a batch's origins stay near each other.
constexpr int32_t kShadeTile = 16;
constexpr int32_t kWideShadeTile = 40;

int32_t minOfInt(int32_t a, int32_t b) {
    return b < a ? b : a;
}

// Shades lanes [0, n) of the group, then writes each pixel or queues its shadow ray, lane by
// lane (with packed states, a ray answered here sets its pixel's occluded bit and no pixel is
// written).
void finishGroup(ShadowWork& work, const Frame& frame, ShadeGroup& group, int32_t n) {
    const uint32_t needs_shadow = shadeGroup(*frame.kernels, frame, group, n);
    frame.stats->hit_pixels += n;
    for (int32_t i = 0; i < n; ++i) {
        Rgb8 color = group.lit[i];
        if ((needs_shadow >> i) & 1u) {
            const Vec3 origin{group.origin_x[i], group.origin_y[i], group.origin_z[i]};
            if (shadowOriginBatchable(origin)) {
                queueShadowRay(work, frame, origin, group.x[i], group.y[i], group.lit[i],
                               group.dark[i]);
                continue;
            }
            const bool occluded =
                anyHit(*frame.mesh, origin, frame.setup->light, kShadowMaxT, frame.base_rgb);
            frame.stats->shadowed_pixels += occluded ? 1 : 0;
            if (frame.packed != nullptr) {
                if (occluded) {
                    markPackedOccluded(*frame.packed,
                                       static_cast<int64_t>(group.y[i]) * frame.width + group.x[i]);
                }
                continue;
            }
            color = occluded ? group.dark[i] : color;
        }
        if (frame.packed == nullptr) {
            writePixel(frame.rgba, frame.width, group.x[i], group.y[i], color);
        }
    }
}

// Lanes [0, n) of the group take their colours: the shadowed one where `occluded` says so.
void paintGroup(const Frame& frame, ShadeGroup& group, const bool* occluded, int32_t n) {
    shadeGroup(*frame.kernels, frame, group, n);
    for (int32_t i = 0; i < n; ++i) {
        writePixel(frame.rgba, frame.width, group.x[i], group.y[i],
                   occluded[i] ? group.dark[i] : group.lit[i]);
    }
}

}  // namespace

void shadeHeldPixels(ShadowWork& work, const Frame& frame) {
    const int32_t height = frame.height;
    ShadeGroup group;
    int32_t n = 0;
    // Batches that stream whole groups hold 1168 to 1320 rays, about a square of 40 pixels of
    // which most are held (40 measured 1-2 % fewer instructions than 32 or 48 on a shuffled
    // sphere), and keep each batch's origins in one place.
    const int32_t tile =
        work.streaming == ShadowStreaming::kWholeGroups ? kWideShadeTile : kShadeTile;
    for (int32_t ty = 0; ty < height; ty += tile) {
        for (int32_t tx = 0; tx < frame.width; tx += tile) {
            const int32_t y1 = minOfInt(height, ty + tile);
            const int32_t x1 = minOfInt(frame.width, tx + tile);
            for (int32_t y = ty; y < y1; ++y) {
                for (int32_t x = tx; x < x1; ++x) {
                    const int64_t pixel = static_cast<int64_t>(y) * frame.width + x;
                    uint32_t holder = 0;
                    if (frame.packed != nullptr) {
                        const uint32_t field = packedField(*frame.packed, pixel);
                        if (!fieldHeld(*frame.packed, field)) {
                            continue;
                        }
                        holder = fieldHolder(*frame.packed, field);
                    } else {
                        const uint32_t state = loadState(frame.rgba + 4 * pixel);
                        if (isBackground(state)) {
                            continue;
                        }
                        holder = holderOf(state);
                    }
                    group.x[n] = x;
                    group.y[n] = y;
                    group.triangle[n] = holder;
                    if (++n == kLanes) {
                        finishGroup(work, frame, group, n);
                        n = 0;
                    }
                }
            }
        }
    }
    if (n > 0) {
        finishGroup(work, frame, group, n);
    }
    flushShadowRays(work, frame);
}

void paintPackedPixels(const Frame& frame) {
    const PackedStates& states = *frame.packed;
    ShadeGroup group;
    bool occluded[kLanes];
    int32_t n = 0;
    // Every pixel in decreasing order (packed_states.h), each group's fields read before any
    // of its pixels is written.
    for (int32_t y = frame.height - 1; y >= 0; --y) {
        for (int32_t x = frame.width - 1; x >= 0; --x) {
            const uint32_t field = packedField(states, static_cast<int64_t>(y) * frame.width + x);
            if (!fieldHeld(states, field)) {
                writePixel(frame.rgba, frame.width, x, y, frame.background);
                continue;
            }
            group.x[n] = x;
            group.y[n] = y;
            group.triangle[n] = fieldHolder(states, field);
            occluded[n] = (field & occludedBit(states)) != 0;
            if (++n == kLanes) {
                paintGroup(frame, group, occluded, n);
                n = 0;
            }
        }
    }
    if (n > 0) {
        paintGroup(frame, group, occluded, n);
    }
}

}  // namespace triangle_major
}  // namespace mellarin
