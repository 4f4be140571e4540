// The fused multiply-adds of the lane types must be fmaf's numbers on every lane: the hardware
// FMA of AVX2 and NEON, std::fma in the plain arrays, and fmaViaDouble where the instruction
// set has none (WebAssembly SIMD128). fmaViaDouble is checked here against fmaf on random
// operands and on operands aimed at the halfway points between floats, where rounding the
// double sum to float a second time would go wrong (normal, subnormal and next to FLT_MAX).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "math/lanes/fma_rounded.h"
#include "math/lanes8.h"
#include "support/random.h"

namespace {

using mellarin::test::Rng;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

bool sameFloat(float a, float b) {
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

struct Triple {
    float a;
    float b;
    float c;
};

// Operands whose exact a * b + c lies just off the halfway point next to the float c (of the
// kind `kind` picks: any, subnormal, next to FLT_MAX, small): a * b is plus or minus half an ulp
// of c times 1 - m^2 2^-46, so the double sum lands on the halfway point while the exact one
// lies a little on c's side of it.
Triple towardsHalfway(Rng& rng, int kind) {
    uint32_t c_bits = static_cast<uint32_t>(rng.next()) & 0xFF7FFFFFu;  // finite
    if (kind == 1) c_bits &= 0x807FFFFFu;
    if (kind == 2) {
        c_bits = (c_bits & 0x80000000u) | (0x7F7FFFFFu - static_cast<uint32_t>(rng.below(4)));
    }
    if (kind == 3)
        c_bits = (c_bits & 0x807FFFFFu) | (static_cast<uint32_t>(rng.range(1, 40)) << 23);
    const float c = floatOf(c_bits);
    const int32_t exponent = static_cast<int32_t>((c_bits >> 23) & 0xFFu);
    const int32_t half_ulp = exponent == 0 ? -150 : exponent - 127 - 24;  // log2 of it
    const int32_t m = rng.range(1, 300);
    const float a = std::ldexp(1.0f - static_cast<float>(m) * 0x1p-23f, half_ulp / 2);
    const float b = std::ldexp(1.0f + static_cast<float>(m) * 0x1p-23f, half_ulp - half_ulp / 2);
    return Triple{a, rng.chance(0.5) ? b : -b, c};
}

Triple randomTriple(Rng& rng, int32_t i) {
    if (i % 2 == 0) {
        return Triple{floatOf(static_cast<uint32_t>(rng.next())),
                      floatOf(static_cast<uint32_t>(rng.next())),
                      floatOf(static_cast<uint32_t>(rng.next()))};
    }
    return towardsHalfway(rng, (i / 2) % 4);
}

TEST(FmaViaDouble, IsFmafForEveryOperand) {
    Rng rng{0xF3A};
    int64_t halfway = 0;
    int64_t double_rounding_wrong = 0;
    for (int32_t i = 0; i < 4000000; ++i) {
        const Triple t = randomTriple(rng, i);
        const float want = std::fma(t.a, t.b, t.c);
        ASSERT_TRUE(sameFloat(mellarin::lanes::fmaViaDouble(t.a, t.b, t.c), want))
            << std::hexfloat << t.a << " * " << t.b << " + " << t.c << " should be " << want;
        const double sum =
            static_cast<double>(t.a) * static_cast<double>(t.b) + static_cast<double>(t.c);
        if (std::isfinite(sum) && sum != 0.0 && mellarin::lanes::floatHalfway(sum)) ++halfway;
        if (!sameFloat(static_cast<float>(sum), want)) ++double_rounding_wrong;
    }
    std::printf("halfway %lld, wrong twice rounded %lld\n", static_cast<long long>(halfway),
                static_cast<long long>(double_rounding_wrong));
    // The halfway points were met, and rounding twice would have been wrong there.
    EXPECT_GT(halfway, 1000);
    EXPECT_GT(double_rounding_wrong, 100);
}

TEST(FmaViaDouble, SpecialValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Triple cases[] = {{0.0f, -0.0f, 0.0f},        {-0.0f, 0.0f, -0.0f}, {inf, 0.0f, 1.0f},
                            {inf, 1.0f, -inf},          {nan, 1.0f, 1.0f},    {max, 2.0f, -max},
                            {max, 1.0f, max},           {tiny, 0.5f, 0.0f},   {tiny, 0.5f, tiny},
                            {0x1p-75f, 0x1p-75f, 0.0f}, {-max, max, inf}};
    for (const Triple& t : cases) {
        EXPECT_TRUE(
            sameFloat(mellarin::lanes::fmaViaDouble(t.a, t.b, t.c), std::fma(t.a, t.b, t.c)))
            << std::hexfloat << t.a << " * " << t.b << " + " << t.c;
    }
}

// The lane type of this build (plain arrays, or NEON on AArch64): every lane of each fused
// operation is fmaf's, lanes holding different operands.
TEST(Lanes8, FusedOperationsAreFmafOnEveryLane) {
    namespace L = mellarin::lanes8;
    Rng rng{0x1A9E5};
    for (int32_t round = 0; round < 200000; ++round) {
        float a[8];
        float b[8];
        float c[8];
        for (int32_t lane = 0; lane < 8; ++lane) {
            const Triple t = randomTriple(rng, round * 8 + lane);
            a[lane] = t.a;
            b[lane] = t.b;
            c[lane] = t.c;
        }
        float add[8];
        float sub[8];
        float neg[8];
        L::store(add, L::fmadd(L::load(a), L::load(b), L::load(c)));
        L::store(sub, L::fmsub(L::load(a), L::load(b), L::load(c)));
        L::store(neg, L::fnmadd(L::load(a), L::load(b), L::load(c)));
        for (int32_t lane = 0; lane < 8; ++lane) {
            ASSERT_TRUE(sameFloat(add[lane], std::fma(a[lane], b[lane], c[lane]))) << lane;
            ASSERT_TRUE(sameFloat(sub[lane], std::fma(a[lane], b[lane], -c[lane]))) << lane;
            ASSERT_TRUE(sameFloat(neg[lane], std::fma(-a[lane], b[lane], c[lane]))) << lane;
        }
    }
}

// dot3, cross3 and normalize3 (math/lanes/vec3_lanes.inl) of this build's lane type: each lane
// must be the scalar dot, cross and normalize of its operands, which fuse in a fixed order.
TEST(Lanes8, VectorOperationsAreTheScalarOnesOnEveryLane) {
    namespace L = mellarin::lanes8;
    using mellarin::Vec3;
    Rng rng{0x7EC3};
    for (int32_t round = 0; round < 20000; ++round) {
        Vec3 a[8];
        Vec3 b[8];
        float in[6][8];
        for (int32_t lane = 0; lane < 8; ++lane) {
            // Nearby differences (few bits, sums that cancel) and plain numbers.
            const float p = rng.uniform(-4.0f, 4.0f);
            a[lane] = Vec3{p - p * (1.0f + static_cast<float>(rng.range(-900, 900)) * 0x1p-20f),
                           rng.uniform(-2.0f, 2.0f), rng.uniform(-1e-3f, 1e-3f)};
            b[lane] = Vec3{rng.uniform(-2.0f, 2.0f), p, rng.uniform(-3.0f, 3.0f)};
            const Vec3 v[2] = {a[lane], b[lane]};
            for (int32_t k = 0; k < 2; ++k) {
                in[3 * k][lane] = v[k].x;
                in[3 * k + 1][lane] = v[k].y;
                in[3 * k + 2][lane] = v[k].z;
            }
        }
        const L::V3 va{L::load(in[0]), L::load(in[1]), L::load(in[2])};
        const L::V3 vb{L::load(in[3]), L::load(in[4]), L::load(in[5])};
        float got[7][8];
        L::store(got[0], L::dot3(va, vb));
        const L::V3 c = L::cross3(va, vb);
        const L::V3 n = L::normalize3(va);
        const L::F out[6] = {c.x, c.y, c.z, n.x, n.y, n.z};
        for (int32_t k = 0; k < 6; ++k) L::store(got[k + 1], out[k]);
        for (int32_t lane = 0; lane < 8; ++lane) {
            const Vec3 wc = mellarin::cross(a[lane], b[lane]);
            const Vec3 wn = mellarin::normalize(a[lane]);
            const float want[7] = {
                mellarin::dot(a[lane], b[lane]), wc.x, wc.y, wc.z, wn.x, wn.y, wn.z};
            for (int32_t k = 0; k < 7; ++k) {
                ASSERT_TRUE(sameFloat(got[k][lane], want[k])) << "lane " << lane << ", value " << k;
            }
        }
    }
}

}  // namespace
