#include "math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::bitsOf;
using test::sameBits;

// 1 + 2^-12 squares to 1 + 2^-11 + 2^-24, which needs 25 bits: the low bit survives only
// when the product enters the sum unrounded.
const float e = 1.0f + std::ldexp(1.0f, -12);
const float fused = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);
const float rounded = std::ldexp(1.0f, -11);

void expectVec(Vec3 actual, Vec3 expected) {
    EXPECT_TRUE(sameBits(actual, expected))
        << "got (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected ("
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

TEST(Vec3, AddSubScaleRoundEachComponentOnItsOwn) {
    expectVec(add({1, 2, 3}, {4, 5, 6}), {5, 7, 9});
    expectVec(sub({1, 2, 3}, {4, 6, 8}), {-3, -4, -5});
    expectVec(scale({1, -2, 0.5f}, 2.0f), {2, -4, 1});
}

TEST(Vec3, CrossOfBasisVectors) {
    expectVec(cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    expectVec(cross({0, 1, 0}, {0, 0, 1}), {1, 0, 0});
    expectVec(cross({0, 0, 1}, {1, 0, 0}), {0, 1, 0});
}

struct DotCase {
    Vec3 a;
    Vec3 b;
    float expected;
};

TEST(Vec3, DotFusesTheXAndZProductsOnly) {
    const DotCase cases[] = {
        {{e, 1, 0}, {e, -1, 0}, fused},    // x product enters unrounded
        {{1, e, 0}, {-1, e, 0}, rounded},  // y product rounded first
        {{0, 1, e}, {0, -1, e}, fused},    // z product enters unrounded
    };
    for (const DotCase& c : cases) {
        EXPECT_EQ(bitsOf(dot(c.a, c.b)), bitsOf(c.expected));
        EXPECT_EQ(bitsOf(dot(c.b, c.a)), bitsOf(c.expected)) << "operand order must not matter";
    }
}

struct CrossCase {
    Vec3 a;
    Vec3 b;
    Vec3 expected;
};

TEST(Vec3, CrossFusesThePositiveProductOfEachComponent) {
    const CrossCase cases[] = {
        {{0, e, 1}, {0, 1, e}, {fused, 0, 0}},
        {{0, 1, e}, {0, e, 1}, {-rounded, 0, 0}},
        {{1, 0, e}, {e, 0, 1}, {0, fused, 0}},
        {{e, 1, 0}, {1, e, 0}, {0, 0, fused}},
    };
    for (const CrossCase& c : cases) {
        expectVec(cross(c.a, c.b), c.expected);
    }
}

TEST(Vec3, NormalizeFallsBackAtOrBelowTheThreshold) {
    const Vec3 fallback{0, 0, 1};
    expectVec(normalize({0, 0, 0}), fallback);
    expectVec(normalize({1e-8f, 0, 0}), fallback);
    // The computed length of (1e-7, 0, 0) equals the threshold exactly: still the fallback.
    ASSERT_EQ(bitsOf(squareRoot(dot({1e-7f, 0, 0}, {1e-7f, 0, 0}))), bitsOf(1e-7f));
    expectVec(normalize({1e-7f, 0, 0}), fallback);
    expectVec(normalize({2e-7f, 0, 0}), {1, 0, 0});
    // A squared length that underflows to zero also falls back.
    expectVec(normalize({1e-30f, 0, 0}), fallback);
}

TEST(Vec3, NormalizeDividesByTheLength) {
    expectVec(normalize({0, 0, -2}), {0, 0, -1});
    expectVec(normalize({3, 4, 0}), {0.6f, 0.8f, 0});
    const float third = 0.57735026f;
    expectVec(normalize({1, 1, 1}), {third, third, third});
    // A multiplication by the reciprocal of 7.071068 would give the next float up, 0.9899495.
    const Vec3 n = normalize({1, 0, 7});
    EXPECT_EQ(bitsOf(n.z), bitsOf(0.98994946f));
    EXPECT_NE(bitsOf(n.z), bitsOf(0.9899495f));
}

TEST(Vec3, NormalizeOfNonFiniteInputs) {
    // The squared length overflows to +inf; a finite component divided by +inf is 0.
    expectVec(normalize({1e20f, 0, 0}), {0, 0, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 n = normalize({nan, 1, 1});
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
}

}  // namespace
}  // namespace mellarin
