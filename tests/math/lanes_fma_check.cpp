// The fused operations of the WebAssembly SIMD128 lane type against fmaViaDouble, lane by lane,
// as a WASI program (tests/stages/75-wasm-js.sh runs it under Node). fmaViaDouble itself is
// checked against the platform's fmaf natively (lanes_fma_test.cpp), so together every lane
// gives fmaf's numbers. Operands: random bit patterns and ones aimed at halfway points. The
// quick forms must raise a suspect wherever their number differs, and dot3 and cross3, which
// test once for several of them, must give the scalar dot and cross of fmaViaDouble's numbers.
// Then the integer and rounding operations SIMD128 does in vectors where the other portable
// lane types go lane by lane, and the minima and maxima it takes as pmin and pmax.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "math/lanes/fma_rounded.h"
#include "math/lanes4d.h"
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

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// a * b off the given finite c by half an ulp of c, less a little (see lanes_fma_test.cpp).
void halfwayProduct(mellarin::test::Rng& rng, float c, float* a, float* b) {
    const uint32_t c_bits = bitsOf(c);
    const int32_t exponent = static_cast<int32_t>((c_bits >> 23) & 0xFFu);
    const int32_t half_ulp = exponent == 0 ? -150 : exponent - 127 - 24;
    const float m = static_cast<float>(rng.range(1, 300)) * 0x1p-23f;
    *a = std::ldexp(1.0f - m, half_ulp / 2);
    *b = std::ldexp(1.0f + m, half_ulp - half_ulp / 2) * (rng.chance(0.5) ? 1.0f : -1.0f);
}

void halfwayOperands(mellarin::test::Rng& rng, float* a, float* b, float* c) {
    uint32_t c_bits = static_cast<uint32_t>(rng.next()) & 0xFF7FFFFFu;
    if (rng.chance(0.25)) c_bits &= 0x807FFFFFu;
    *c = floatOf(c_bits);
    halfwayProduct(rng, *c, a, b);
}

// A coordinate difference as the kernels take them (edges, points less a corner): few
// significant bits, so that products and sums cancel exactly, the quick forms' common suspect.
float nearbyDifference(mellarin::test::Rng& rng) {
    const float p = rng.uniform(-4.0f, 4.0f);
    return p - p * (1.0f + static_cast<float>(rng.range(-4000, 4000)) * 0x1p-20f);
}

// One vector component of a lane: random bits, a nearby difference or a plain number.
float component(mellarin::test::Rng& rng) {
    const int32_t kind = rng.below(3);
    if (kind == 0) return floatOf(static_cast<uint32_t>(rng.next()));
    if (kind == 1) return nearbyDifference(rng);
    return rng.uniform(-2.0f, 2.0f);
}

namespace L = mellarin::lanes8;
using mellarin::lanes::fmaViaDouble;

bool sameDouble(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// minimum and maximum of both lane types (x86's choice: a < b ? a : b, b < a ? a : b, the
// second operand on ties, signed zeros and NaN) and storeTruncated (cvttpd2dq: INT32_MIN for
// NaN and outside the range) on every pair of special values, in every lane. False when a lane
// differs (and says which).
bool choicesMatch() {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const double values[] = {
        0.0,   -0.0,    1.0,           -1.5,           2.5,          nan,           inf, -inf,
        1e308, -3e-310, 2147483647.75, -2147483648.75, 2147483648.0, -2147483649.0, 3e9, -0.75};
    constexpr int32_t kCount = sizeof values / sizeof values[0];
    for (int32_t i = 0; i < kCount; ++i) {
        for (int32_t j = 0; j < kCount; ++j) {
            for (int32_t lane = 0; lane < 8; ++lane) {
                // Lane `lane` holds the pair, the others shifted pairs.
                double a[8];
                double b[8];
                float fa[8];
                float fb[8];
                for (int32_t k = 0; k < 8; ++k) {
                    a[k] = values[(i + k + 8 - lane) % kCount];
                    b[k] = values[(j + 3 * k) % kCount];
                    fa[k] = static_cast<float>(a[k]);
                    fb[k] = static_cast<float>(b[k]);
                }
                const int32_t half = lane < 4 ? 0 : 4;
                const mellarin::lanes4d::D x = mellarin::lanes4d::load(a + half);
                const mellarin::lanes4d::D y = mellarin::lanes4d::load(b + half);
                double lo[4];
                double hi[4];
                int32_t truncated[4];
                mellarin::lanes4d::store(lo, mellarin::lanes4d::minimum(x, y));
                mellarin::lanes4d::store(hi, mellarin::lanes4d::maximum(x, y));
                mellarin::lanes4d::storeTruncated(truncated, x);
                float flo[8];
                float fhi[8];
                L::store(flo, L::minimum(L::load(fa), L::load(fb)));
                L::store(fhi, L::maximum(L::load(fa), L::load(fb)));
                const double p = a[lane];
                const double q = b[lane];
                const float fp = fa[lane];
                const float fq = fb[lane];
                const int32_t want_truncated =
                    p > -2147483649.0 && p < 2147483648.0 ? static_cast<int32_t>(p) : INT32_MIN;
                if (!sameDouble(lo[lane - half], p < q ? p : q) ||
                    !sameDouble(hi[lane - half], p > q ? p : q) ||
                    truncated[lane - half] != want_truncated ||
                    !same(flo[lane], fp < fq ? fp : fq) || !same(fhi[lane], fq < fp ? fp : fq)) {
                    std::printf("lane %d: minimum, maximum or storeTruncated of %a, %a\n", lane, p,
                                q);
                    return false;
                }
            }
        }
    }
    return true;
}

float dotVia(const float (&a)[3], const float (&b)[3]) {
    return fmaViaDouble(a[2], b[2], fmaViaDouble(a[0], b[0], a[1] * b[1]));
}

void crossVia(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
    out[0] = fmaViaDouble(a[1], b[2], -(a[2] * b[1]));
    out[1] = fmaViaDouble(a[2], b[0], -(a[0] * b[2]));
    out[2] = fmaViaDouble(a[0], b[1], -(a[1] * b[0]));
}

L::V3 load3(const float (&v)[3][8]) {
    return L::V3{L::load(v[0]), L::load(v[1]), L::load(v[2])};
}

// dot3 and cross3 lane by lane against dotVia and crossVia, some lanes' fused operations aimed
// at a halfway point (the first or the second of dot's, one of cross's three), others random or
// cancelling. False when a lane differs (and says which).
bool vectorOperationsMatch(mellarin::test::Rng& rng, long* checked) {
    float a[8][3];
    float b[8][3];
    for (int32_t lane = 0; lane < 8; ++lane) {
        for (int32_t k = 0; k < 3; ++k) {
            a[lane][k] = component(rng);
            b[lane][k] = component(rng);
        }
    }
    float da[8][3];
    float db[8][3];
    float ca[8][3];
    float cb[8][3];
    for (int32_t lane = 0; lane < 8; ++lane) {
        for (int32_t k = 0; k < 3; ++k) {
            da[lane][k] = ca[lane][k] = a[lane][k];
            db[lane][k] = cb[lane][k] = b[lane][k];
        }
        const int32_t aim = rng.below(4);
        if (aim == 1) {  // dot's first: a.x * b.x next to a.y * 1
            db[lane][1] = 1.0f;
            da[lane][1] = rng.uniform(-3.0f, 3.0f);
            halfwayProduct(rng, da[lane][1], &da[lane][0], &db[lane][0]);
        } else if (aim == 2) {  // dot's second: a.z * b.z next to the first's result
            const float first = fmaViaDouble(da[lane][0], db[lane][0], da[lane][1] * db[lane][1]);
            if (std::isfinite(first)) halfwayProduct(rng, first, &da[lane][2], &db[lane][2]);
        } else if (aim == 3) {  // one of cross's: a[i] * b[j] next to a[j] * b[i] = a[j] * 1
            const int32_t i = rng.below(3);
            const int32_t j = (i + 1) % 3;
            cb[lane][i] = 1.0f;
            ca[lane][j] = rng.uniform(-3.0f, 3.0f);
            halfwayProduct(rng, -ca[lane][j], &ca[lane][i], &cb[lane][j]);
        }
    }
    float t[6][3][8];
    for (int32_t lane = 0; lane < 8; ++lane) {
        for (int32_t k = 0; k < 3; ++k) {
            t[0][k][lane] = da[lane][k];
            t[1][k][lane] = db[lane][k];
            t[2][k][lane] = ca[lane][k];
            t[3][k][lane] = cb[lane][k];
        }
    }
    float dots[8];
    L::store(dots, L::dot3(load3(t[0]), load3(t[1])));
    const L::V3 crosses = L::cross3(load3(t[2]), load3(t[3]));
    L::store(t[4][0], crosses.x);
    L::store(t[4][1], crosses.y);
    L::store(t[4][2], crosses.z);
    for (int32_t lane = 0; lane < 8; ++lane) {
        float want[3];
        crossVia(ca[lane], cb[lane], want);
        const float want_dot = dotVia(da[lane], db[lane]);
        if (!same(dots[lane], want_dot)) {
            std::printf("lane %d: dot3 gave %a, not %a\n", lane, static_cast<double>(dots[lane]),
                        static_cast<double>(want_dot));
            return false;
        }
        for (int32_t k = 0; k < 3; ++k) {
            if (!same(t[4][k][lane], want[k])) {
                std::printf("lane %d: cross3 component %d gave %a, not %a\n", lane, k,
                            static_cast<double>(t[4][k][lane]), static_cast<double>(want[k]));
                return false;
            }
        }
        *checked += 4;
    }
    return true;
}

}  // namespace

int main() {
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
        L::Suspects suspects = L::noSuspects();
        float quick[8];
        L::store(quick, L::fmaddQuick(L::load(a), L::load(b), L::load(c), &suspects));
        const bool suspected = L::anySuspect(suspects);
        for (int32_t lane = 0; lane < 8; ++lane) {
            if (!suspected && !same(quick[lane], got[0][lane])) {
                std::printf("lane %d: fmaddQuick gave %a, not %a, and raised no suspect\n", lane,
                            static_cast<double>(quick[lane]), static_cast<double>(got[0][lane]));
                return 1;
            }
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

    long vectors = 0;
    for (int32_t round = 0; round < 200000; ++round) {
        if (!vectorOperationsMatch(rng, &vectors)) return 1;
    }
    std::printf("SIMD128 dot3 and cross3: %ld lanes, all the scalar dot's and cross's\n", vectors);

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
    if (!choicesMatch()) return 1;
    std::printf("SIMD128 minimum, maximum (float and double) and storeTruncated: x86's choices\n");
    return 0;
}
