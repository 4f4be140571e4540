// Eight float lanes in plain arrays, for builds without a vector instruction set: each
// operation is the scalar IEEE operation lane by lane (std::fma for the fused ones).
// One of the lane types the kernels are written over (lanes8.h).
#pragma once

#include <cmath>
#include <cstdint>

#include "math/scalar.h"

#define MELLARIN_LANE_FN
#define MELLARIN_LANE_OP inline

namespace mellarin {
namespace lanes8_scalar {

struct F {
    float v[8];
};
struct I {
    int32_t v[8];
};
struct M {
    uint32_t bits;  // bit i: lane i
};

#define MELLARIN_LANES_EACH(expr) \
    F out;                        \
    for (int i = 0; i < 8; ++i) { \
        out.v[i] = (expr);        \
    }                             \
    return out

inline F splat(float x) {
    MELLARIN_LANES_EACH(x);
}
inline F load(const float* p) {
    MELLARIN_LANES_EACH(p[i]);
}
inline void store(float* p, F a) {
    for (int i = 0; i < 8; ++i) p[i] = a.v[i];
}
// The first four lanes only.
inline void storeLow(float* p, F a) {
    for (int i = 0; i < 4; ++i) p[i] = a.v[i];
}
inline F add(F a, F b) {
    MELLARIN_LANES_EACH(a.v[i] + b.v[i]);
}
inline F sub(F a, F b) {
    MELLARIN_LANES_EACH(a.v[i] - b.v[i]);
}
inline F mul(F a, F b) {
    MELLARIN_LANES_EACH(a.v[i] * b.v[i]);
}
inline F div(F a, F b) {
    MELLARIN_LANES_EACH(a.v[i] / b.v[i]);
}
inline F root(F a) {
    MELLARIN_LANES_EACH(std::sqrt(a.v[i]));
}
inline F absolute(F a) {
    MELLARIN_LANES_EACH(std::fabs(a.v[i]));
}
// a * b + c, a * b - c and c - a * b, each rounded once.
inline F fmadd(F a, F b, F c) {
    MELLARIN_LANES_EACH(std::fma(a.v[i], b.v[i], c.v[i]));
}
inline F fmsub(F a, F b, F c) {
    MELLARIN_LANES_EACH(std::fma(a.v[i], b.v[i], -c.v[i]));
}
inline F fnmadd(F a, F b, F c) {
    MELLARIN_LANES_EACH(std::fma(-a.v[i], b.v[i], c.v[i]));
}

#include "math/lanes/quick_fused_exact.inl"

inline F fromInt(I a) {
    MELLARIN_LANES_EACH(static_cast<float>(a.v[i]));
}
#undef MELLARIN_LANES_EACH

inline I splatInt(int32_t x) {
    I out;
    for (int i = 0; i < 8; ++i) out.v[i] = x;
    return out;
}
inline I loadInt(const int32_t* p) {
    I out;
    for (int i = 0; i < 8; ++i) out.v[i] = p[i];
    return out;
}
// x, x + 1, ..., x + 7.
inline I countFrom(int32_t x) {
    I out;
    for (int i = 0; i < 8; ++i) out.v[i] = x + i;
    return out;
}

#define MELLARIN_LANES_MASK(expr)        \
    uint32_t bits = 0;                   \
    for (int i = 0; i < 8; ++i) {        \
        bits |= (expr) ? (1u << i) : 0u; \
    }                                    \
    return M {                           \
        bits                             \
    }

// The walk's rejection tests written as "not rejected": true for NaN operands.
inline M notLess(F a, F b) {
    MELLARIN_LANES_MASK(!(a.v[i] < b.v[i]));
}
inline M notGreater(F a, F b) {
    MELLARIN_LANES_MASK(!(a.v[i] > b.v[i]));
}
inline M lessEqual(F a, F b) {
    MELLARIN_LANES_MASK(a.v[i] <= b.v[i]);
}
#undef MELLARIN_LANES_MASK

inline M both(M a, M b) {
    return M{a.bits & b.bits};
}
inline F select(M m, F a, F b) {
    F out;
    for (int i = 0; i < 8; ++i) out.v[i] = (m.bits >> i & 1u) != 0 ? a.v[i] : b.v[i];
    return out;
}
inline uint32_t laneBits(M m) {
    return m.bits;
}

// table[index[i]] in lane i (every index in 0 .. 7).
inline F lookup(const float* table, I index) {
    F out;
    for (int i = 0; i < 8; ++i) out.v[i] = table[index.v[i]];
    return out;
}

inline M less(F a, F b) {
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= a.v[i] < b.v[i] ? (1u << i) : 0u;
    return M{bits};
}
inline M greaterEqual(F a, F b) {
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= a.v[i] >= b.v[i] ? (1u << i) : 0u;
    return M{bits};
}
// The lanes whose byte at p is 0.
inline M zeroBytes(const uint8_t* p) {
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= p[i] == 0 ? (1u << i) : 0u;
    return M{bits};
}

inline M either(M a, M b) {
    return M{a.bits | b.bits};
}
// b and not a.
inline M butNot(M a, M b) {
    return M{b.bits & ~a.bits};
}
inline I selectInt(M m, I a, I b) {
    I out;
    for (int i = 0; i < 8; ++i) out.v[i] = (m.bits >> i & 1u) != 0 ? a.v[i] : b.v[i];
    return out;
}
inline void storeInt(int32_t* p, I a) {
    for (int i = 0; i < 8; ++i) p[i] = a.v[i];
}
inline M noLanes() {
    return M{0};
}

#include "math/lanes/lanes8_by_lane.inl"
#include "math/lanes/lanes8_int_by_lane.inl"

inline M greater(F a, F b) {
    return less(b, a);
}
// The minimum and maximum as x86's minps and maxps take them: a < b ? a : b and
// b < a ? a : b (the second operand where they are equal or either is NaN).
inline F minimum(F a, F b) {
    return select(less(a, b), a, b);
}
inline F maximum(F a, F b) {
    return select(less(b, a), a, b);
}
inline F negate(F a) {
    return sub(splat(-0.0f), a);
}
// Lane i = (at[i][0], at[i][1], at[i][2]): each row holds four readable floats.
inline void loadRows(const float* const (&at)[8], F* x, F* y, F* z) {
    float v[3][8];
    for (int i = 0; i < 8; ++i) {
        v[0][i] = at[i][0];
        v[1][i] = at[i][1];
        v[2][i] = at[i][2];
    }
    *x = load(v[0]);
    *y = load(v[1]);
    *z = load(v[2]);
}
// The largest lane as b < a ? a : b over the lanes in order (no NaN among them).
inline float largest(F a) {
    float m = a.v[0];
    for (int i = 1; i < 8; ++i) m = m < a.v[i] ? a.v[i] : m;
    return m;
}

}  // namespace lanes8_scalar
}  // namespace mellarin
