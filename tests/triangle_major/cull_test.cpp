// The shadow cull may only drop a triangle that the exact test rejects (or finds at
// t >= kShadowMaxT) for every ray of the box. Random triangles and random bundles of shadow
// rays: whenever one ray of a bundle is occluded, the cull of the bundle's box must keep the
// triangle; the scalar and AVX2 culls must agree lane for lane; and far-away bundles must
// actually be culled (a cull that keeps everything is no cull).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "geometry/intersect.h"
#include "render/cpu_features.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"
#include "support/random.h"

namespace {

using namespace mellarin;
using namespace mellarin::triangle_major;

using mellarin::test::Rng;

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
}  // namespace
