// The culls may only drop a triangle that the exact test rejects for every ray of the box.
// Random triangles and random bundles of rays: whenever one ray of a bundle hits, the cull of
// the bundle's box must keep the triangle; the scalar and AVX2 culls must agree lane for lane;
// and far-away bundles must actually be culled (a cull that keeps everything is no cull).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "geometry/intersect.h"
#include "render/accel_kernels.h"
#include "render/shading.h"

namespace {

using namespace mellarin;
using namespace mellarin::accel;

struct Rng {
    uint64_t state;
    float uniform(float lo, float hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
        return static_cast<float>(static_cast<double>(lo) + static_cast<double>(hi - lo) * unit);
    }
};

Vec3 randomVec(Rng& rng, float r) {
    return Vec3{rng.uniform(-r, r), rng.uniform(-r, r), rng.uniform(-r, r)};
}

void put(float (&dst)[3][kLanes], int lane, Vec3 v) {
    dst[0][lane] = v.x;
    dst[1][lane] = v.y;
    dst[2][lane] = v.z;
}

void grow(Box3& box, Vec3 v) {
    const float c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        box.lo[i] = c[i] < box.lo[i] ? c[i] : box.lo[i];
        box.hi[i] = c[i] > box.hi[i] ? c[i] : box.hi[i];
    }
}

Box3 empty() {
    return Box3{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
}

struct Bundle {
    Box3 box;
    uint32_t hit_mask;  // lanes that some ray of the bundle hits
};

// `rays` unit directions scattered around `axis`, their bounding box, and which triangles the
// exact test says they hit.
Bundle sampleBundle(Rng& rng, Vec3 eye, Vec3 axis, float spread, int rays,
                    const Triangle (&tris)[kLanes]) {
    Bundle bundle{empty(), 0};
    for (int r = 0; r < rays; ++r) {
        const Vec3 d = normalize(add(axis, randomVec(rng, spread)));
        grow(bundle.box, d);
        for (int lane = 0; lane < kLanes; ++lane) {
            if (intersectTriangle(eye, d, tris[lane], nullptr)) bundle.hit_mask |= 1u << lane;
        }
    }
    return bundle;
}

TEST(PrimaryCull, KeepsEveryTriangleThatSomeRayOfTheBoxHits) {
    Rng rng{7};
    const Vec3 eye{0.1f, -0.2f, 3.0f};
    int hits = 0;
    int culled = 0;
    for (int round = 0; round < 3000; ++round) {
        PrimaryBlock block{};
        block.count = kLanes;
        Triangle tris[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            Triangle& t = tris[lane];
            t = Triangle{};
            t.pos0 = randomVec(rng, 1.0f);
            const float size = rng.uniform(1e-4f, 1.0f);
            t.pos1 = add(t.pos0, scale(randomVec(rng, 1.0f), size));
            t.pos2 = add(t.pos0, scale(randomVec(rng, 1.0f), size));
            const Vec3 e1 = sub(t.pos1, t.pos0);
            const Vec3 e2 = sub(t.pos2, t.pos0);
            const Vec3 tv = sub(eye, t.pos0);
            const Vec3 qv = cross(tv, e1);
            put(block.p0, lane, t.pos0);
            put(block.p1, lane, t.pos1);
            put(block.p2, lane, t.pos2);
            put(block.e1, lane, e1);
            put(block.e2, lane, e2);
            put(block.tv, lane, tv);
            put(block.qv, lane, qv);
            block.tnum[lane] = dot(e2, qv);
            block.index[lane] = static_cast<uint32_t>(lane);
        }
        // A bundle of unit directions around a random axis, some through the triangles.
        const Vec3 axis = normalize(sub(add(tris[round % kLanes].pos0, randomVec(rng, 0.3f)), eye));
        const float spread = rng.uniform(1e-5f, 0.2f);
        const Bundle bundle = sampleBundle(rng, eye, axis, spread, 24, tris);
        const Box3& box = bundle.box;
        const uint32_t hit_mask = bundle.hit_mask;
        const uint32_t keep = primaryCullScalar(block, box);
        EXPECT_EQ(hit_mask & ~keep, 0u) << "round " << round;
        if (cpuSupportsAvx2Fma()) {
            EXPECT_EQ(primaryCullAvx2(block, box), keep) << "round " << round;
        }
        hits += __builtin_popcount(hit_mask);
        culled += kLanes - __builtin_popcount(keep);
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(culled, 3000 * kLanes / 2);
}

TEST(ShadowCull, KeepsEveryTriangleThatSomeOriginOfTheBoxReachesBelowMaxT) {
    Rng rng{11};
    int hits = 0;
    int culled = 0;
    for (int round = 0; round < 3000; ++round) {
        const Vec3 light = normalize(randomVec(rng, 1.0f));
        ShadowBlock block{};
        Triangle tris[kLanes];
        int lanes = 0;
        while (lanes < kLanes) {
            Triangle t{};
            t.pos0 = randomVec(rng, 1.0f);
            const float size = rng.uniform(1e-3f, 1.0f);
            t.pos1 = add(t.pos0, scale(randomVec(rng, 1.0f), size));
            t.pos2 = add(t.pos0, scale(randomVec(rng, 1.0f), size));
            if (round % 5 == 0) {  // some occluders around the 1e6 limit
                const Vec3 shift = scale(light, 1e6f * rng.uniform(0.999999f, 1.000001f));
                t.pos0 = add(t.pos0, shift);
                t.pos1 = add(t.pos1, shift);
                t.pos2 = add(t.pos2, shift);
            }
            const Vec3 e1 = sub(t.pos1, t.pos0);
            const Vec3 e2 = sub(t.pos2, t.pos0);
            const Vec3 pv = cross(light, e2);
            const float det = dot(e1, pv);
            if (absolute(det) < kDeterminantEpsilon) continue;
            tris[lanes] = t;
            put(block.p0, lanes, t.pos0);
            put(block.p1, lanes, t.pos1);
            put(block.p2, lanes, t.pos2);
            put(block.e1, lanes, e1);
            put(block.e2, lanes, e2);
            put(block.pv, lanes, pv);
            block.inv_det[lanes] = 1.0f / det;
            block.index[lanes] = static_cast<uint32_t>(lanes);
            ++lanes;
        }
        block.count = kLanes;
        const Vec3 centre = randomVec(rng, 1.2f);
        const float spread = rng.uniform(1e-4f, 0.5f);
        Box3 box = empty();
        uint32_t hit_mask = 0;
        for (int r = 0; r < 24; ++r) {
            const Vec3 o = add(centre, randomVec(rng, spread));
            grow(box, o);
            for (int lane = 0; lane < kLanes; ++lane) {
                Hit hit = emptyHit();
                if (intersectTriangle(o, light, tris[lane], &hit) && hit.t < kShadowMaxT) {
                    hit_mask |= 1u << lane;
                }
            }
        }
        const uint32_t keep = shadowCullScalar(block, box, light);
        EXPECT_EQ(hit_mask & ~keep, 0u) << "round " << round;
        if (cpuSupportsAvx2Fma()) {
            EXPECT_EQ(shadowCullAvx2(block, box, light), keep) << "round " << round;
        }
        hits += __builtin_popcount(hit_mask);
        culled += kLanes - __builtin_popcount(keep);
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(culled, 3000 * kLanes / 3);
}

// Triangles whose plane holds a direction of the box (det's enclosure contains 0): the ones
// some ray hits are kept, and those far to the side of the bundle are culled all the same.
TEST(PrimaryCull, EdgeOnTrianglesAreKeptWhenHitAndCulledWhenFar) {
    Rng rng{23};
    const Vec3 eye{0.0f, 0.0f, 0.0f};
    int hits = 0;
    int far_kept = 0;
    int far_total = 0;
    for (int round = 0; round < 2000; ++round) {
        const Vec3 axis = normalize(randomVec(rng, 1.0f));
        const Vec3 side = normalize(cross(axis, randomVec(rng, 1.0f)));
        const Vec3 lift = cross(axis, side);  // the planes below are spanned by axis and side
        const float spread = rng.uniform(1e-5f, 0.02f);
        PrimaryBlock block{};
        block.count = kLanes;
        Triangle tris[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            // All planes are parallel to the axis. Even lanes sit on it (rays may hit them at
            // a grazing angle), odd lanes above or below it.
            const bool far = lane % 2 == 1;
            const float along = rng.uniform(0.5f, 4.0f);
            const float offset = rng.uniform(-0.02f, 0.02f);
            // Near planes lie a little above or below the eye, so that rays of the bundle
            // cross them about `along` away; far planes so high that the rays cross them only
            // beyond 10, well past their triangles.
            const float rise = far ? rng.uniform(0.2f, 1.0f) * (lane % 4 == 1 ? 1.0f : -1.0f)
                                   : along * rng.uniform(-spread, spread);
            const Vec3 height = scale(lift, rise);
            const float size = rng.uniform(0.01f, 0.5f);
            Triangle& t = tris[lane];
            t = Triangle{};
            t.pos0 = add(add(scale(axis, along), height), scale(side, offset - size));
            t.pos1 = add(t.pos0, scale(side, 2.0f * size));
            t.pos2 = add(t.pos0, add(scale(axis, along), scale(side, size)));
            const Vec3 e1 = sub(t.pos1, t.pos0);
            const Vec3 e2 = sub(t.pos2, t.pos0);
            const Vec3 tv = sub(eye, t.pos0);
            const Vec3 qv = cross(tv, e1);
            put(block.e1, lane, e1);
            put(block.e2, lane, e2);
            put(block.tv, lane, tv);
            put(block.qv, lane, qv);
            block.tnum[lane] = dot(e2, qv);
            block.index[lane] = static_cast<uint32_t>(lane);
        }
        const Bundle bundle = sampleBundle(rng, eye, axis, spread, 32, tris);
        const Box3& box = bundle.box;
        const uint32_t hit_mask = bundle.hit_mask;
        const uint32_t keep = primaryCullScalar(block, box);
        EXPECT_EQ(hit_mask & ~keep, 0u) << "round " << round;
        if (cpuSupportsAvx2Fma()) {
            EXPECT_EQ(primaryCullAvx2(block, box), keep) << "round " << round;
        }
        hits += __builtin_popcount(hit_mask);
        far_kept += __builtin_popcount(keep & 0xAAu);
        far_total += kLanes / 2;
    }
    EXPECT_GT(hits, 200);
    EXPECT_LT(far_kept, far_total / 10);
}

TEST(PrimaryCull, LanesBeyondTheCountAreNeverKept) {
    PrimaryBlock block{};
    block.count = 3;
    for (int lane = 0; lane < kLanes; ++lane) {
        put(block.e1, lane, Vec3{1, 0, 0});
        put(block.e2, lane, Vec3{0, 1, 0});
        put(block.tv, lane, Vec3{0.25f, 0.25f, 1});
        put(block.qv, lane, cross(Vec3{0.25f, 0.25f, 1}, Vec3{1, 0, 0}));
        block.tnum[lane] = dot(Vec3{0, 1, 0}, cross(Vec3{0.25f, 0.25f, 1}, Vec3{1, 0, 0}));
    }
    const Box3 down{{-0.01f, -0.01f, -1.0f}, {0.01f, 0.01f, -0.99f}};
    EXPECT_EQ(primaryCullScalar(block, down), 0x7u);
    if (cpuSupportsAvx2Fma()) {
        EXPECT_EQ(primaryCullAvx2(block, down), 0x7u);
    }
}

}  // namespace
