// Shadow rays queued region by region across the light. Why the answers stay the walk's:
// [exactness B6] (docs/exactness.md).
#include "render/triangle_major/shadows/light_regions.h"

#include <cstddef>

#include "geometry/magnitude_limits.h"
#include "geometry/scene_query.h"
#include "render/shading.h"
#include "render/triangle_major/shading/shade_kernel.h"
#include "render/triangle_major/shading/shading_pass.h"
#include "render/triangle_major/shadows/light_order.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/shared/pixel_state.h"

namespace mellarin {
namespace triangle_major {
namespace {

using triangle_major::kLanes;

// A cell's number is a byte below kNoRegion: the grid's last cell shares its neighbour's.
constexpr int32_t kRegionCells = kRegionGridSide * kRegionGridSide - 1;
static_assert(kRegionCells == kNoRegion, "cell numbers are the bytes below kNoRegion");

int32_t cellNumber(int32_t cell) {
    return cell < kRegionCells ? cell : kRegionCells - 1;
}
// The counts take the batch's part of the store while no ray is queued.
static_assert(shadowBatchBytes(kShadowBatch) >= 4 * kRegionCells, "the counts fit the batch");

// The cell (y * kRegionGridSide + x) at position d along the Hilbert curve over the grid:
// consecutive positions are neighbouring cells, so a run of positions covers a compact patch.
int32_t hilbertCell(int32_t d) {
    int32_t x = 0;
    int32_t y = 0;
    for (int32_t s = 1; s < kRegionGridSide; s *= 2) {
        const int32_t rx = 1 & (d / 2);
        const int32_t ry = 1 & (d ^ rx);
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            const int32_t t = x;
            x = y;
            y = t;
        }
        x += s * rx;
        y += s * ry;
        d /= 4;
    }
    return y * kRegionGridSide + x;
}

// A rectangle of pixels, x0 .. x1 by y0 .. y1.
struct PixelBox {
    int32_t x0;
    int32_t x1;
    int32_t y0;
    int32_t y1;
};

// Each region's box of pixels, in the buffer's room (any alignment).
constexpr int64_t kRegionBoxBytes = static_cast<int64_t>(sizeof(PixelBox)) * kMaxLightRegions;

PixelBox loadBox(const uint8_t* boxes, int32_t r) {
    PixelBox b;
    __builtin_memcpy(&b, boxes + sizeof(PixelBox) * static_cast<size_t>(r), sizeof(b));
    return b;
}

void storeBox(uint8_t* boxes, int32_t r, PixelBox b) {
    __builtin_memcpy(boxes + sizeof(PixelBox) * static_cast<size_t>(r), &b, sizeof(b));
}

// A shaded pixel's ray, as the batches take it: its origin's coordinates across the light, as
// queueShadowRay stores them.
struct Across {
    float a;
    float b;
};

Across acrossOf(const ShadowRuns& runs, Vec3 origin) {
    return Across{static_cast<float>(lightSpace(runs.axis[kAcrossA], origin)),
                  static_cast<float>(lightSpace(runs.axis[kAcrossB], origin))};
}

// The grid over the origins' extent across the light.
struct RegionGrid {
    double a0;
    double b0;
    double inv_a;
    double inv_b;

    int32_t cellOf(Across c) const {
        const int32_t top = kRegionGridSide - 1;
        return cellNumber(clampedFloor((static_cast<double>(c.b) - b0) * inv_b, top) *
                              kRegionGridSide +
                          clampedFloor((static_cast<double>(c.a) - a0) * inv_a, top));
    }
};

// The pixels of the box in one pass, in increasing order, eight at a time through the shading
// kernel: the held ones (their holders from the four-byte states, or with `packed` from its fields)
// whose `pick` says so; `ray(pixel, origin)` for each one that needs a shadow ray with an
// origin the batches take, `other(pixel, origin, needs_ray)` for each of the others.
template <class Pick, class Ray, class Other>
void eachShaded(const Frame& frame, const PackedStates* packed, PixelBox box, Pick pick, Ray ray,
                Other other) {
    ShadeGroup group;
    int32_t n = 0;
    const auto finish = [&]() {
        const uint32_t needs = shadeGroup(*frame.kernels, frame, group, n);
        for (int32_t i = 0; i < n; ++i) {
            const Vec3 origin{group.origin_x[i], group.origin_y[i], group.origin_z[i]};
            const int64_t pixel = static_cast<int64_t>(group.y[i]) * frame.width + group.x[i];
            const bool needs_ray = ((needs >> i) & 1u) != 0;
            if (needs_ray && shadowOriginBatchable(origin)) {
                ray(pixel, origin);
            } else {
                other(pixel, origin, needs_ray);
            }
        }
        n = 0;
    };
    for (int32_t y = box.y0; y <= box.y1; ++y) {
        for (int32_t x = box.x0; x <= box.x1; ++x) {
            const int64_t pixel = static_cast<int64_t>(y) * frame.width + x;
            uint32_t holder = 0;
            if (packed != nullptr) {
                if (!pick(pixel)) {
                    continue;
                }
                const uint32_t field = packedField(*packed, pixel);
                if (!fieldHeld(*packed, field)) {
                    continue;
                }
                holder = fieldHolder(*packed, field);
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
                finish();
            }
        }
    }
    if (n > 0) {
        finish();
    }
}

int32_t raysPerRegion(const ShadowWork& work, int32_t region_rays) {
    return region_rays > 0 ? region_rays : work.batch.capacity;
}

// The grid over the triangles' extent across the light, where every origin lies but for
// rounding (which the cells' clamp takes); false when no triangle can occlude a ray.
bool regionGrid(const ShadowRuns& runs, RegionGrid* grid) {
    float lo[2] = {0.0f, 0.0f};
    float hi[2] = {0.0f, 0.0f};
    bool any = false;
    for (int32_t g = 0; g < runs.count; ++g) {
        const ShadowGroup& group = runs.group[g];
        if (!(group.lo[0] <= group.hi[0])) {
            continue;
        }
        for (int32_t k = 0; k < 2; ++k) {
            lo[k] = !any || group.lo[k] < lo[k] ? group.lo[k] : lo[k];
            hi[k] = !any || group.hi[k] > hi[k] ? group.hi[k] : hi[k];
        }
        any = true;
    }
    const double span_a = static_cast<double>(hi[0]) - static_cast<double>(lo[0]);
    const double span_b = static_cast<double>(hi[1]) - static_cast<double>(lo[1]);
    *grid = RegionGrid{static_cast<double>(lo[0]), static_cast<double>(lo[1]),
                       span_a > 0.0 ? kRegionGridSide / span_a : 0.0,
                       span_b > 0.0 ? kRegionGridSide / span_b : 0.0};
    return any;
}

// Each pixel's cell, then its region, in the room past the packed fields (at most 3 bytes a
// pixel, bits <= 24), and below them each region's box of pixels.
uint8_t* regionBytes(const Frame& frame) {
    return frame.rgba + 3 * (static_cast<int64_t>(frame.width) * frame.height);
}

uint8_t* regionBoxes(const Frame& frame) {
    return regionBytes(frame) - kRegionBoxBytes;
}

// Every held pixel shaded once: each ray's cell and the rays per cell (in the batch's room:
// none is queued yet), then each ray's region, its place along the curve over the rays a region
// takes, and each region's box of pixels, so that its pass visits only those. The pixels are
// counted and the rays beyond the batches' limits answered here, once. Returns the regions, or
// -1, counting nothing, when there would be more than kMaxLightRegions. Called, not inlined:
// its frame is gone before the batches are answered.
__attribute__((noinline)) int32_t planRegions(ShadowWork& work, const Frame& frame,
                                              int32_t per_region, const RegionGrid& grid) {
    const PackedStates& packed = *frame.packed;
    const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
    const ShadowRuns& runs = work.runs;
    uint8_t* region_of = regionBytes(frame);
    uint8_t* boxes = regionBoxes(frame);
    uint32_t* place = reinterpret_cast<uint32_t*>(work.batch.ox);
    for (int32_t c = 0; c < kRegionCells; ++c) {
        place[c] = 0;
    }
    for (int64_t i = 0; i < pixels; ++i) {
        region_of[i] = kNoRegion;
    }
    int32_t rays = 0;  // the counters' type: the buffer's size is an int32
    int32_t held = 0;
    int32_t shadowed = 0;
    eachShaded(
        frame, &packed, PixelBox{0, frame.width - 1, 0, frame.height - 1},
        [](int64_t) { return true; },
        [&](int64_t pixel, Vec3 origin) {
            const int32_t cell = grid.cellOf(acrossOf(runs, origin));
            region_of[pixel] = static_cast<uint8_t>(cell);
            place[cell] += 1;
            rays += 1;
            held += 1;
        },
        [&](int64_t pixel, Vec3 origin, bool needs_ray) {
            held += 1;
            if (needs_ray &&
                anyHit(*frame.mesh, origin, frame.setup->light, kShadowMaxT, frame.base_rgb)) {
                shadowed += 1;
                markPackedOccluded(packed, pixel);
            }
        });
    if (rays > static_cast<int64_t>(kMaxLightRegions) * per_region) {
        return -1;
    }
    frame.stats->hit_pixels += held;
    frame.stats->shadowed_pixels += shadowed;
    // Each cell's first place along the curve.
    uint32_t along = 0;
    for (int32_t d = 0; d < kRegionGridSide * kRegionGridSide; ++d) {
        const int32_t cell = hilbertCell(d);
        if (cell == kRegionCells) {
            continue;  // the last cell, whose rays its neighbour holds
        }
        const uint32_t count = place[cell];
        place[cell] = along;
        along += count;
    }
    const int32_t regions = (rays + per_region - 1) / per_region;
    for (int32_t r = 0; r < regions; ++r) {
        storeBox(boxes, r, PixelBox{frame.width, -1, frame.height, -1});
    }
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const int64_t pixel = static_cast<int64_t>(y) * frame.width + x;
            if (region_of[pixel] == kNoRegion) {
                continue;
            }
            const uint32_t at = place[region_of[pixel]]++;
            const int32_t r = static_cast<int32_t>(at / static_cast<uint32_t>(per_region));
            region_of[pixel] = static_cast<uint8_t>(r);
            PixelBox box = loadBox(boxes, r);
            box.x0 = x < box.x0 ? x : box.x0;
            box.x1 = x > box.x1 ? x : box.x1;
            box.y0 = y < box.y0 ? y : box.y0;
            box.y1 = y > box.y1 ? y : box.y1;
            storeBox(boxes, r, box);
        }
    }
    return regions;
}

// Region r's rays queued (at most a batch: none is answered here). Called, not inlined, for
// the same reason.
__attribute__((noinline)) void queueRegion(ShadowWork& work, const Frame& frame, int32_t r) {
    const uint8_t* region_of = regionBytes(frame);
    const uint8_t wanted = static_cast<uint8_t>(r);
    eachShaded(
        frame, frame.packed, loadBox(regionBoxes(frame), r),
        [&](int64_t pixel) { return region_of[pixel] == wanted; },
        [&](int64_t pixel, Vec3 origin) {
            const int32_t y = static_cast<int32_t>(pixel / frame.width);
            const int32_t x = static_cast<int32_t>(pixel - static_cast<int64_t>(y) * frame.width);
            queueShadowRay(work, frame, origin, x, y, Rgb8{}, Rgb8{});
        },
        [](int64_t, Vec3, bool) {});
}

}  // namespace

bool lightRegionsPay(uint32_t triangles, int64_t pixels, ShadowStreaming streaming) {
    // The passes cost two more shadings of the picture and its packing; a batch streamed again
    // costs about the triangles near it, and all of every group near it where whole groups are
    // streamed. Measured at 256 x 256: with 15 triangles a pixel the regions took 0.73 of the
    // time (lumpy mesh, 1M triangles); with 1.5, streaming leaves, from 0.78 (lumpy mesh) to 1.11
    // (a sphere with a wild corner), so there they wait for two; streaming whole groups, 0.62
    // (shuffled lumpy mesh) and 0.91 (shuffled sphere).
    const int64_t per_pixel = streaming == ShadowStreaming::kWholeGroups ? 1 : 2;
    return static_cast<int64_t>(triangles) >= per_pixel * pixels;
}

bool lightRegionsFit(const ShadowWork& work, const Frame& frame, int32_t region_rays) {
    const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
    RegionGrid grid;
    return packedStateBits(frame.triangles) <= kMaxPackedBits &&
           roomPastPackedStates(frame.triangles, pixels) >= pixels + kRegionBoxBytes &&
           // beyond this the rays would hardly fit the regions a byte numbers
           pixels <=
               2 * static_cast<int64_t>(kMaxLightRegions) * raysPerRegion(work, region_rays) &&
           regionGrid(work.runs, &grid);
}

bool shadeByLightRegions(ShadowWork& work, const Frame& frame, int32_t region_rays) {
    const int32_t per_region = raysPerRegion(work, region_rays);
    RegionGrid grid;
    regionGrid(work.runs, &grid);
    const int32_t regions = planRegions(work, frame, per_region, grid);
    if (regions < 0) {
        return false;
    }
    work.batch.count = 0;
    for (int32_t r = 0; r < regions; ++r) {
        queueRegion(work, frame, r);
        flushShadowRays(work, frame);
    }
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
