/*
 * Bakes boxes from ordinary and odd sizes and compares the bounds bit for bit. Each size is
 * expected to be raised to at least 0.0001 and then halved, and the vertex and triangle counts to
 * stay at 24 and 12 whatever the size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mellarin_core.h"
#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::bitsOf;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
const float smallest = 0.0001f * 0.5f;

TEST(BakeBox, HalfExtentsCountsAndExactNegation) {
    struct Case {
        float w, h, d;
        float hx, hy, hz;
    };
    const Case cases[] = {
        {2, 4, 6, 1, 2, 3},
        {0, -5, nan, smallest, smallest, smallest},
        {0.0001f, 0.0002f, -inf, smallest, 0.0001f, smallest},
        {inf, 1, 1, inf, 0.5f, 0.5f},
        {-0.0f, 1e-30f, 3e38f, smallest, smallest, 1.5e38f},
    };
    for (const Case& c : cases) {
        const kel_box_info info = kel_bake_box(c.w, c.h, c.d);
        EXPECT_EQ(info.vertex_count, 24);
        EXPECT_EQ(info.triangle_count, 12);
        const float expected[3] = {c.hx, c.hy, c.hz};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(bitsOf(info.bounds_max[axis]), bitsOf(expected[axis])) << c.w << " " << axis;
            EXPECT_EQ(bitsOf(info.bounds_min[axis]), bitsOf(expected[axis]) ^ 0x80000000u)
                << "min is max with only the sign bit flipped";
        }
    }
}

}  // namespace
}  // namespace mellarin
