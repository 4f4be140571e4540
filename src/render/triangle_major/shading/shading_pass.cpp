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
#include "render/triangle_major/shading/holder_prefetch.h"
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

// Groups of held pixels in the order they are met, each shaded kDelay groups after it is
// filled (holder_prefetch.h: its holders' index triples are asked for when it is filled,
// their corners' attributes kCornerDelay groups later). The groups are still shaded in that
// order, one at a time, so nothing the shading does can tell.
class GroupQueue {
  public:
    struct Pixels {
        int32_t x[kLanes];
        int32_t y[kLanes];
        uint32_t triangle[kLanes];
        bool occluded[kLanes];
    };

    // The group being filled; push() once it holds kLanes pixels.
    Pixels& filling() { return ring_[(head_ + count_) % kDepth]; }

    // Queues the filled group; returns the group due to be shaded, or null.
    const Pixels* push(const MeshView& mesh) {
        const Pixels& filled = filling();
        prefetchHolderIndices(mesh, filled.triangle);
        ++count_;
        if (count_ > kCornerDelay) {
            const Pixels& soon = ring_[(head_ + count_ - 1 - kCornerDelay) % kDepth];
            prefetchHolderCorners(mesh, soon.triangle);
        }
        return count_ > kDelay ? pop() : nullptr;
    }

    // The oldest queued group, removed; null when none is queued.
    const Pixels* pop() {
        if (count_ == 0) {
            return nullptr;
        }
        const Pixels* oldest = &ring_[head_];
        head_ = (head_ + 1) % kDepth;
        --count_;
        return oldest;
    }

  private:
    // Measured on the lumpy 1M mesh at 1024²: 1 and 3 as fast as 2 and 4 or 3 and 6.
    static constexpr int32_t kCornerDelay = 1;
    static constexpr int32_t kDelay = 3;
    // The groups queued, the one being filled, and the one popped last, which its caller may
    // still be reading.
    static constexpr int32_t kDepth = kDelay + 2;
    Pixels ring_[kDepth];
    int32_t head_ = 0;
    int32_t count_ = 0;
};

void loadGroup(const GroupQueue::Pixels& pixels, int32_t n, ShadeGroup& group) {
    for (int32_t i = 0; i < n; ++i) {
        group.x[i] = pixels.x[i];
        group.y[i] = pixels.y[i];
        group.triangle[i] = pixels.triangle[i];
    }
}

// Whether asking for the holders' data ahead pays: when the index list and the attributes
// are larger than this, about what the last-level cache keeps for one core, shading's reads go
// to memory. Below it the prefetches only add instructions: the bunny 7 % more, the 100k sphere
// (3 MB) 4 % slower, the lumpy 1M mesh (30 MB) 12 % faster at 1024².
constexpr int64_t kPrefetchMeshBytes = int64_t{8} << 20;

bool prefetchPays(const MeshView& mesh) {
    const int64_t floats = static_cast<int64_t>(mesh.position_count) + mesh.normal_count +
                           mesh.color_count + mesh.index_count;
    return 4 * floats > kPrefetchMeshBytes;
}

// take(x, y, holder) for every held pixel, in squares of side `tile` (rows in each, left to
// right), reading the states from the buffer or, with frame.packed, from their fields. The
// frame's fields are read once: take() writes pixels, which the compiler cannot tell from
// them, and would otherwise reload them for every pixel.
template <class Take>
void forEachHeldPixel(const Frame& frame, int32_t tile, Take take) {
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const uint8_t* const rgba = frame.rgba;
    const bool packed = frame.packed != nullptr;
    const PackedStates states = packed ? *frame.packed : PackedStates{nullptr, 0, 1};
    for (int32_t ty = 0; ty < height; ty += tile) {
        for (int32_t tx = 0; tx < width; tx += tile) {
            const int32_t y1 = minOfInt(height, ty + tile);
            const int32_t x1 = minOfInt(width, tx + tile);
            for (int32_t y = ty; y < y1; ++y) {
                const int64_t row = static_cast<int64_t>(y) * width;
                if (packed) {
                    for (int32_t x = tx; x < x1; ++x) {
                        const uint32_t field = packedField(states, row + x);
                        if (fieldHeld(states, field)) {
                            take(x, y, fieldHolder(states, field));
                        }
                    }
                    continue;
                }
                const uint8_t* pixel = rgba + 4 * (row + tx);
                for (int32_t x = tx; x < x1; ++x, pixel += 4) {
                    const uint32_t state = loadState(pixel);
                    if (!isBackground(state)) {
                        take(x, y, holderOf(state));
                    }
                }
            }
        }
    }
}

// take(x, y, field) for every held pixel in decreasing order, every other pixel given the
// background as it is met.
template <class Take>
void forEachPackedPixelDown(const Frame& frame, Take take) {
    const PackedStates& states = *frame.packed;
    for (int32_t y = frame.height - 1; y >= 0; --y) {
        for (int32_t x = frame.width - 1; x >= 0; --x) {
            const uint32_t field = packedField(states, static_cast<int64_t>(y) * frame.width + x);
            if (fieldHeld(states, field)) {
                take(x, y, field);
            } else {
                writePixel(frame.rgba, frame.width, x, y, frame.background);
            }
        }
    }
}

// The two ways below are functions of their own, so that a build without optimisation, which
// gives every local of a function its own stack slot, does not hold the queue on the stack
// while it shades without one: the call must fit in 64 KiB in every build.

// Held pixels to finishGroup, eight at a time in the order they are met; the last group
// (of n < kLanes) is left in `group`.
__attribute__((noinline)) int32_t shadeInOrder(ShadowWork& work, const Frame& frame, int32_t tile,
                                               ShadeGroup& group) {
    int32_t n = 0;
    forEachHeldPixel(frame, tile, [&](int32_t x, int32_t y, uint32_t holder) {
        group.x[n] = x;
        group.y[n] = y;
        group.triangle[n] = holder;
        if (++n == kLanes) {
            finishGroup(work, frame, group, n);
            n = 0;
        }
    });
    return n;
}

// The same, each group shaded a few groups after it is filled, its holders' data asked for
// in between.
__attribute__((noinline)) int32_t shadeAhead(ShadowWork& work, const Frame& frame, int32_t tile,
                                             ShadeGroup& group) {
    GroupQueue queue;
    int32_t n = 0;
    forEachHeldPixel(frame, tile, [&](int32_t x, int32_t y, uint32_t holder) {
        GroupQueue::Pixels& pixels = queue.filling();
        pixels.x[n] = x;
        pixels.y[n] = y;
        pixels.triangle[n] = holder;
        if (++n == kLanes) {
            n = 0;
            if (const GroupQueue::Pixels* due = queue.push(*frame.mesh)) {
                loadGroup(*due, kLanes, group);
                finishGroup(work, frame, group, kLanes);
            }
        }
    });
    while (const GroupQueue::Pixels* due = queue.pop()) {
        loadGroup(*due, kLanes, group);
        finishGroup(work, frame, group, kLanes);
    }
    loadGroup(queue.filling(), n, group);
    return n;
}

// Every pixel in decreasing order (packed_states.h), each group's fields read before any of
// its pixels is written.
__attribute__((noinline)) void paintInOrder(const Frame& frame) {
    const PackedStates& states = *frame.packed;
    ShadeGroup group;
    bool occluded[kLanes];
    int32_t n = 0;
    forEachPackedPixelDown(frame, [&](int32_t x, int32_t y, uint32_t field) {
        group.x[n] = x;
        group.y[n] = y;
        group.triangle[n] = fieldHolder(states, field);
        occluded[n] = (field & occludedBit(states)) != 0;
        if (++n == kLanes) {
            paintGroup(frame, group, occluded, n);
            n = 0;
        }
    });
    if (n > 0) {
        paintGroup(frame, group, occluded, n);
    }
}

__attribute__((noinline)) void paintAhead(const Frame& frame) {
    const PackedStates& states = *frame.packed;
    ShadeGroup group;
    GroupQueue queue;
    int32_t n = 0;
    forEachPackedPixelDown(frame, [&](int32_t x, int32_t y, uint32_t field) {
        GroupQueue::Pixels& pixels = queue.filling();
        pixels.x[n] = x;
        pixels.y[n] = y;
        pixels.triangle[n] = fieldHolder(states, field);
        pixels.occluded[n] = (field & occludedBit(states)) != 0;
        if (++n == kLanes) {
            n = 0;
            if (const GroupQueue::Pixels* due = queue.push(*frame.mesh)) {
                loadGroup(*due, kLanes, group);
                paintGroup(frame, group, due->occluded, kLanes);
            }
        }
    });
    while (const GroupQueue::Pixels* due = queue.pop()) {
        loadGroup(*due, kLanes, group);
        paintGroup(frame, group, due->occluded, kLanes);
    }
    const GroupQueue::Pixels& last = queue.filling();
    loadGroup(last, n, group);
    if (n > 0) {
        paintGroup(frame, group, last.occluded, n);
    }
}

}  // namespace

void shadeHeldPixels(ShadowWork& work, const Frame& frame) {
    // Batches that stream whole groups hold 1168 to 1320 rays, about a square of 40 pixels of
    // which most are held (40 measured 1-2 % fewer instructions than 32 or 48 on a shuffled
    // sphere), and keep each batch's origins in one place.
    const int32_t tile =
        work.streaming == ShadowStreaming::kWholeGroups ? kWideShadeTile : kShadeTile;
    ShadeGroup group;
    const int32_t n = prefetchPays(*frame.mesh) ? shadeAhead(work, frame, tile, group)
                                                : shadeInOrder(work, frame, tile, group);
    if (n > 0) {
        finishGroup(work, frame, group, n);
    }
    flushShadowRays(work, frame);
}

void paintPackedPixels(const Frame& frame) {
    if (prefetchPays(*frame.mesh)) {
        paintAhead(frame);
    } else {
        paintInOrder(frame);
    }
}

}  // namespace triangle_major
}  // namespace mellarin
