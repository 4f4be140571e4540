// The fused operations of the WebAssembly SIMD128 lane type against fmaViaDouble, lane by lane,
// as a WASI program (tests/stages/75-wasm-js.sh runs it under Node). fmaViaDouble itself is
// checked against the platform's fmaf natively (lanes_fma_test.cpp), so together every lane
// gives fmaf's numbers. Operands: random bit patterns and ones aimed at halfway points. Then
// the integer and rounding operations SIMD128 does in vectors where the other portable lane
// types go lane by lane.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "math/lanes/fma_rounded.h"
#include "math/lanes8.h"
#include "support/random.h"

#if !defined(__wasm_simd128__)
#error "build this check with -msimd128"
#endif

namespace {

float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// a * b off c by half an ulp of c, less a little (see lanes_fma_test.cpp).
void halfwayOperands(mellarin::test::Rng& rng, float* a, float* b, float* c) {
    uint32_t c_bits = static_cast<uint32_t>(rng.next()) & 0xFF7FFFFFu;
    if (rng.chance(0.25)) c_bits &= 0x807FFFFFu;
    *c = floatOf(c_bits);
    const int32_t exponent = static_cast<int32_t>((c_bits >> 23) & 0xFFu);
    const int32_t half_ulp = exponent == 0 ? -150 : exponent - 127 - 24;
    const float m = static_cast<float>(rng.range(1, 300)) * 0x1p-23f;
    *a = std::ldexp(1.0f - m, half_ulp / 2);
    *b = std::ldexp(1.0f + m, half_ulp - half_ulp / 2) * (rng.chance(0.5) ? 1.0f : -1.0f);
}

}  // namespace

int main() {
    namespace L = mellarin::lanes8;
    using mellarin::lanes::fmaViaDouble;
    mellarin::test::Rng rng{0x5112D};
    long checked = 0;
    for (int32_t round = 0; round < 500000; ++round) {
        float a[8];
        float b[8];
        float c[8];
        for (int32_t lane = 0; lane < 8; ++lane) {
            if (rng.chance(0.5)) {
                halfwayOperands(rng, &a[lane], &b[lane], &c[lane]);
            } else {
                a[lane] = floatOf(static_cast<uint32_t>(rng.next()));
                b[lane] = floatOf(static_cast<uint32_t>(rng.next()));
                c[lane] = floatOf(static_cast<uint32_t>(rng.next()));
            }
        }
        float got[3][8];
        L::store(got[0], L::fmadd(L::load(a), L::load(b), L::load(c)));
        L::store(got[1], L::fmsub(L::load(a), L::load(b), L::load(c)));
        L::store(got[2], L::fnmadd(L::load(a), L::load(b), L::load(c)));
        for (int32_t lane = 0; lane < 8; ++lane) {
            const float want[3] = {fmaViaDouble(a[lane], b[lane], c[lane]),
                                   fmaViaDouble(a[lane], b[lane], -c[lane]),
                                   fmaViaDouble(-a[lane], b[lane], c[lane])};
            for (int32_t k = 0; k < 3; ++k) {
                if (!same(got[k][lane], want[k])) {
                    std::printf("lane %d, operation %d: %a * %a, %a gave %a, not %a\n", lane, k,
                                static_cast<double>(a[lane]), static_cast<double>(b[lane]),
                                static_cast<double>(c[lane]), static_cast<double>(got[k][lane]),
                                static_cast<double>(want[k]));
                    return 1;
                }
                ++checked;
            }
        }
    }
    std::printf("SIMD128 fused operations: %ld lanes, all fmaf's\n", checked);

    // clampBytes, mulInt and atMostUnsigned, which SIMD128 does in vectors: against the scalar
    // clampByte and integer operations, on every float from -2 to 300 by 1/64 (halves, every
    // remainder class) and on random bit patterns (NaN, infinities, huge and tiny values).
    long clamped = 0;
    for (int32_t round = 0; round < 40000; ++round) {
        float v[8];
        int32_t k[8];
        for (int32_t lane = 0; lane < 8; ++lane) {
            const int32_t step = round * 8 + lane;
            v[lane] = step < 19328 ? -2.0f + static_cast<float>(step) / 64.0f
                                   : floatOf(static_cast<uint32_t>(rng.next()));
            k[lane] = static_cast<int32_t>(rng.next());
        }
        const int32_t factor = static_cast<int32_t>(rng.next());
        int32_t bytes[8];
        int32_t products[8];
        L::storeInt(bytes, L::clampBytes(L::load(v)));
        L::storeInt(products, L::mulInt(L::loadInt(k), factor));
        const uint32_t at_most = L::laneBits(L::atMostUnsigned(L::loadInt(k), factor));
        for (int32_t lane = 0; lane < 8; ++lane) {
            const uint32_t product = static_cast<uint32_t>(k[lane]) * static_cast<uint32_t>(factor);
            const bool want_at_most =
                static_cast<uint32_t>(k[lane]) <= static_cast<uint32_t>(factor);
            if (bytes[lane] != mellarin::clampByte(v[lane]) ||
                static_cast<uint32_t>(products[lane]) != product ||
                ((at_most >> lane & 1u) != 0) != want_at_most) {
                std::printf("lane %d: clampBytes(%a) = %d (clampByte %d), %d * %d, <=\n", lane,
                            static_cast<double>(v[lane]), bytes[lane], mellarin::clampByte(v[lane]),
                            k[lane], factor);
                return 1;
            }
            ++clamped;
        }
    }
    std::printf("SIMD128 clampBytes, mulInt, atMostUnsigned: %ld lanes, all the scalar ones\n",
                clamped);
    return 0;
}
