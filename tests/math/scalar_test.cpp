/*
 * Pins down the scalar helpers that choose, round and clamp floats, above all for NaN, infinities,
 * signed zeros and halves. Results are mostly compared as bit patterns, because == treats 0 and -0
 * as equal and NaN as unequal to itself. Tables cover the special values, and a sweep compares the
 * byte clamp with the standard library's rounding.
 */
#include "math/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::bitsOf;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The rule makes these functions asymmetric: swapping the arguments can change the result for a
// NaN or for zeros of opposite sign.
TEST(SelectionRules, TheFirstOperandWinsTiesAndNaN) {
    EXPECT_EQ(bitsOf(maxOf(0.0f, nan)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(minOf(1.0f, nan)), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(minOf(255.0f, nan)), bitsOf(255.0f));
    EXPECT_EQ(bitsOf(maxOf(0.0001f, nan)), bitsOf(0.0001f));
    EXPECT_EQ(bitsOf(maxOf(0.0f, -0.0f)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(maxOf(-0.0f, 0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(maxOf(0.0f, 3.0f), 3.0f);
    EXPECT_EQ(minOf(1.0f, 0.25f), 0.25f);
    EXPECT_EQ(maxOf(1, -5), 1);
    EXPECT_EQ(maxOf(1, 7), 7);
}

TEST(RoundNearest, HalfwayCasesGoAwayFromZeroOnTheExactFloat) {
    struct Case {
        float in;
        float out;
    };
    // 0.49999997 + 0.5 rounds to 1 in float, and 8388609 + 0.5 rounds to 8388610, so adding a half
    // and truncating would fail both cases. -0.4 must keep its sign as -0.
    const Case cases[] = {
        {0.5f, 1.0f}, {2.5f, 3.0f},   {-0.5f, -1.0f},          {0.49999997f, 0.0f},
        {1.5f, 2.0f}, {-0.4f, -0.0f}, {8388609.0f, 8388609.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(roundNearest(c.in)), bitsOf(c.out)) << c.in;
    }
    EXPECT_TRUE(std::isnan(roundNearest(nan)));
    EXPECT_EQ(roundNearest(inf), inf);
    EXPECT_EQ(roundNearest(-inf), -inf);
}

TEST(Clamp01, MapsEveryFloatIntoTheUnitInterval) {
    struct Case {
        float in;
        float out;
    };
    // NaN gives 1, as minOf(1, x) followed by maxOf(0, ...) does under the first-operand rule; -0
    // comes out as +0.
    const Case cases[] = {{nan, 1.0f},   {inf, 1.0f},    {-inf, 0.0f}, {-0.0f, 0.0f}, {1.5f, 1.0f},
                          {-0.5f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(clamp01(c.in)), bitsOf(c.out)) << c.in;
    }
}

TEST(ClampByte, RoundsThenClamps) {
    struct Case {
        float in;
        int out;
    };
    const Case cases[] = {{nan, 255},    {inf, 255},    {-inf, 0},        {0.5f, 1},
                          {1.5f, 2},     {2.5f, 3},     {0.49999997f, 0}, {254.5f, 255},
                          {255.5f, 255}, {256.0f, 255}, {1e30f, 255},     {-0.4f, 0},
                          {-0.5f, 0},    {-1e30f, 0},   {127.5f, 128},    {76.5f, 77}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(clampByte(c.in)), c.out) << c.in;
    }
}

// Next to every integer and every half-integer of the channel range, where a rounding by
// adding 0.5 or a remainder taken in the wrong precision goes wrong, against the
// round-then-clamp rule itself.
TEST(ClampByte, MatchesRoundThenClampAroundEveryHalfAndWholeValue) {
    // Starts below 0 and ends above 255, so both clamps are crossed as well as every rounding
    // boundary between them.
    for (int32_t k = -2; k <= 257; ++k) {
        for (const float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
            float below = centre;
            float above = centre;
            for (int32_t step = 0; step < 300; ++step) {
                for (const float in : {below, above}) {
                    // The inputs here are finite, so fmin and fmax need no NaN rule and can serve
                    // as an independent reference.
                    const float want = std::fmax(0.0f, std::fmin(255.0f, std::round(in)));
                    ASSERT_EQ(static_cast<int>(clampByte(in)), static_cast<int>(want)) << in;
                }
                // Moves by one representable float at a time, so no value within 299 floats of the
                // centre is skipped.
                below = std::nextafter(below, -HUGE_VALF);
                above = std::nextafter(above, HUGE_VALF);
            }
        }
    }
}

TEST(Absolute, ClearsTheSignBit) {
    EXPECT_EQ(bitsOf(absolute(-0.0f)), bitsOf(0.0f));
    EXPECT_EQ(absolute(-3.5f), 3.5f);
    // NaN fails every ordered comparison, so its sign can only be checked in the bits.
    EXPECT_EQ(bitsOf(absolute(-nan)) & 0x80000000u, 0u);
    EXPECT_TRUE(std::isnan(absolute(-nan)));
}

}  // namespace
}  // namespace mellarin
