// The double lanes of the build's instruction set (math/lanes4d.h: plain arrays, NEON — run
// under qemu by the aarch64 stage — or SIMD128) against the scalar operation each lane stands
// for, on values where instruction sets differ: NaN, signed zeros, infinities, halves, and the
// edges of the int32 range for truncation. Every pair of values is placed in every lane.
#include "math/lanes4d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace D4 = mellarin::lanes4d;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// 1e308 overflows to infinity when added to itself, and -3e-310 is subnormal, so flushing to zero
// would show. The last five lie on both sides of the points where truncation leaves the int32
// range.
const double kValues[] = {0.0,           -0.0,           1.0,          -1.5,          2.5,
                          kNaN,          kInf,           -kInf,        1e308,         -3e-310,
                          2147483647.75, -2147483648.75, 2147483648.0, -2147483649.0, 3e9};

// Compares bytes because == would accept 0.0 for -0.0. Two NaNs match whatever their sign and
// payload, which may differ between instruction sets.
bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

int32_t truncatedAsX86(double x) {
    // The bounds lie one beyond the int32 range because the cast drops the fraction: 2147483647.75
    // gives INT32_MAX and -2147483648.75 gives INT32_MIN. NaN fails both comparisons and takes
    // INT32_MIN like other values out of range, for which the cast itself would be undefined.
    return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
}

using Unary = D4::D (*)(D4::D);
using Binary = D4::D (*)(D4::D, D4::D);
using Compare = D4::DM (*)(D4::D, D4::D);

TEST(Lanes4d, EachLaneIsTheScalarOperation) {
    // For minimum and maximum the order of operands matters: a false comparison yields b. So
    // minimum(NaN, 1.0) is 1.0 but minimum(1.0, NaN) is NaN, and minimum(0.0, -0.0) is -0.0.
    const struct {
        const char* name;
        Binary lanes;
        double (*scalar)(double, double);
    } binary[] = {
        {"add", D4::add, [](double a, double b) { return a + b; }},
        {"sub", D4::sub, [](double a, double b) { return a - b; }},
        {"mul", D4::mul, [](double a, double b) { return a * b; }},
        {"div", D4::div, [](double a, double b) { return a / b; }},
        {"minimum", D4::minimum, [](double a, double b) { return a < b ? a : b; }},
        {"maximum", D4::maximum, [](double a, double b) { return a > b ? a : b; }},
    };
    // Signs of zero count here too: negate(0.0) must be -0.0, which subtracting from 0.0 would not
    // give, and roundUp(-3e-310) is -0.0.
    const struct {
        const char* name;
        Unary lanes;
        double (*scalar)(double);
    } unary[] = {
        {"root", D4::root, [](double a) { return std::sqrt(a); }},
        {"absolute", D4::absolute, [](double a) { return std::fabs(a); }},
        {"negate", D4::negate, [](double a) { return -a; }},
        {"roundUp", D4::roundUp, [](double a) { return std::ceil(a); }},
        {"roundDown", D4::roundDown, [](double a) { return std::floor(a); }},
    };
    // The negated tests are not the opposite comparisons under another name: with a NaN operand
    // notLess is true while greaterEqual is false.
    const struct {
        const char* name;
        Compare lanes;
        bool (*scalar)(double, double);
    } tests[] = {
        {"less", D4::less, [](double a, double b) { return a < b; }},
        {"greater", D4::greater, [](double a, double b) { return a > b; }},
        {"lessEqual", D4::lessEqual, [](double a, double b) { return a <= b; }},
        {"greaterEqual", D4::greaterEqual, [](double a, double b) { return a >= b; }},
        {"notEqual", D4::notEqual, [](double a, double b) { return a != b; }},
        {"notLess", D4::notLess, [](double a, double b) { return !(a < b); }},
        {"notLessEqual", D4::notLessEqual, [](double a, double b) { return !(a <= b); }},
    };
    const int n = static_cast<int>(sizeof kValues / sizeof kValues[0]);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Lane k holds (kValues[i], kValues[j]); the other lanes hold neighbours.
            for (int lane = 0; lane < 4; ++lane) {
                double a[4];
                double b[4];
                for (int k = 0; k < 4; ++k) {
                    // The offsets run from 1 to 4 here and from 3 to 9 for b, below the table's 15
                    // entries, so a neighbour is never the entry under test. For i = j = 0 and
                    // lane 0, a takes entries 0, 2, 3, 4 and b takes 0, 5, 7, 9; a result taken
                    // from the wrong lane can then show up.
                    a[k] = k == lane ? kValues[i] : kValues[(i + k + 1) % n];
                    b[k] = k == lane ? kValues[j] : kValues[(j + 2 * k + 3) % n];
                }
                const D4::D x = D4::load(a);
                const D4::D y = D4::load(b);
                const std::string where = "lane " + std::to_string(lane) + " of (" +
                                          std::to_string(a[lane]) + ", " + std::to_string(b[lane]) +
                                          ")";
                double out[4];
                for (const auto& op : binary) {
                    D4::store(out, op.lanes(x, y));
                    EXPECT_TRUE(same(out[lane], op.scalar(a[lane], b[lane]))) << op.name << where;
                }
                for (const auto& op : unary) {
                    D4::store(out, op.lanes(x));
                    EXPECT_TRUE(same(out[lane], op.scalar(a[lane]))) << op.name << where;
                }
                // A second mask to combine with each comparison's own. Over the table it meets an
                // equal mask (less), a disjoint one (greater) and one that contains it
                // (lessEqual).
                const D4::DM m = D4::less(x, y);
                for (const auto& op : tests) {
                    const D4::DM t = op.lanes(x, y);
                    // Bit k of laneBits belongs to lane k; the shift binds tighter than the &.
                    EXPECT_EQ(D4::laneBits(t) >> lane & 1u, op.scalar(a[lane], b[lane]) ? 1u : 0u)
                        << op.name << where;
                    // A set lane takes x, a clear one y, and the chosen value must pass through
                    // unchanged, including the sign of a zero.
                    D4::store(out, D4::select(t, x, y));
                    EXPECT_TRUE(same(out[lane], op.scalar(a[lane], b[lane]) ? a[lane] : b[lane]))
                        << "select on " << op.name << where;
                    const uint32_t both = D4::laneBits(D4::both(t, m));
                    const uint32_t either = D4::laneBits(D4::either(t, m));
                    // Unlike the other two, this depends on operand order: for equal values with t
                    // from lessEqual, t without m is set but m without t is clear.
                    const uint32_t but_not = D4::laneBits(D4::butNot(t, m));
                    EXPECT_EQ(both, D4::laneBits(t) & D4::laneBits(m)) << op.name << where;
                    EXPECT_EQ(either, D4::laneBits(t) | D4::laneBits(m)) << op.name << where;
                    EXPECT_EQ(but_not, D4::laneBits(t) & ~D4::laneBits(m)) << op.name << where;
                }
                int32_t truncated[4];
                D4::storeTruncated(truncated, x);
                EXPECT_EQ(truncated[lane], truncatedAsX86(a[lane])) << "storeTruncated" << where;
            }
        }
    }
    // Compared as a whole word, so bits above the four lanes must be clear as well.
    EXPECT_EQ(D4::laneBits(D4::allLanes()), 0xFu);
    EXPECT_EQ(D4::laneBits(D4::noLanes()), 0u);
}

TEST(Lanes4d, WidensFloatsAndIntegersExactly) {
    // The smallest float subnormal is a normal double, so a conversion that flushes it to zero
    // fails. 16777215 is 2^24 - 1, which uses all 24 bits of a float's significand.
    const float f[4] = {-0.0f, std::numeric_limits<float>::denorm_min(), 16777215.0f,
                        -std::numeric_limits<float>::infinity()};
    // Both ends of the range are exact in double, whereas a detour through float would round
    // INT32_MAX up to 2147483648.
    const int32_t k[4] = {INT32_MIN, -1, 0, INT32_MAX};
    double out[4];
    D4::store(out, D4::widen(f));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(out[i], static_cast<double>(f[i]))) << i;
    D4::store(out, D4::fromInt(k));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], static_cast<double>(k[i])) << i;
    D4::store(out, D4::splat(-0.0));
    // Needs same rather than EXPECT_EQ, which would also accept 0.0.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(out[i], -0.0)) << i;
}

}  // namespace
