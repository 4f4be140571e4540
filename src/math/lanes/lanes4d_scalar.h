// Four double lanes in plain arrays, for builds without a vector instruction set: each
// operation is the scalar IEEE operation lane by lane. One of the forms of lanes4d.h.
#pragma once

#include <cmath>
#include <cstdint>

#define MELLARIN_LANE4D_OP inline

namespace mellarin {
namespace lanes4d_scalar {

struct D {
    double v[4];
};
struct DM {
    uint32_t bits;  // bit i: lane i
};

#define MELLARIN_LANES4D_EACH(expr) \
    D out;                          \
    for (int i = 0; i < 4; ++i) {   \
        out.v[i] = (expr);          \
    }                               \
    return out
#define MELLARIN_LANES4D_TEST(expr)    \
    uint32_t bits = 0;                 \
    for (int i = 0; i < 4; ++i) {      \
        bits |= (expr) ? 1u << i : 0u; \
    }                                  \
    return DM {                        \
        bits                           \
    }

inline D splat(double x) {
    MELLARIN_LANES4D_EACH(x);
}
inline D load(const double* p) {
    MELLARIN_LANES4D_EACH(p[i]);
}
inline void store(double* p, D a) {
    for (int i = 0; i < 4; ++i) p[i] = a.v[i];
}
// Four floats, each widened (exactly).
inline D widen(const float* p) {
    MELLARIN_LANES4D_EACH(static_cast<double>(p[i]));
}
inline D fromInt(const int32_t* p) {
    MELLARIN_LANES4D_EACH(static_cast<double>(p[i]));
}
inline D add(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] + b.v[i]);
}
inline D sub(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] - b.v[i]);
}
inline D mul(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] * b.v[i]);
}
inline D div(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] / b.v[i]);
}
inline D root(D a) {
    MELLARIN_LANES4D_EACH(std::sqrt(a.v[i]));
}
inline D absolute(D a) {
    MELLARIN_LANES4D_EACH(std::fabs(a.v[i]));
}
inline D negate(D a) {
    MELLARIN_LANES4D_EACH(-a.v[i]);
}
inline D roundUp(D a) {
    MELLARIN_LANES4D_EACH(std::ceil(a.v[i]));
}
inline D roundDown(D a) {
    MELLARIN_LANES4D_EACH(std::floor(a.v[i]));
}
// a < b ? a : b and a > b ? a : b (the second operand where they are equal or either is NaN).
inline D minimum(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] < b.v[i] ? a.v[i] : b.v[i]);
}
inline D maximum(D a, D b) {
    MELLARIN_LANES4D_EACH(a.v[i] > b.v[i] ? a.v[i] : b.v[i]);
}
inline D select(DM m, D a, D b) {
    MELLARIN_LANES4D_EACH((m.bits >> i & 1u) != 0 ? a.v[i] : b.v[i]);
}
// Ordered comparisons (false where either is NaN)...
inline DM less(D a, D b) {
    MELLARIN_LANES4D_TEST(a.v[i] < b.v[i]);
}
inline DM greater(D a, D b) {
    MELLARIN_LANES4D_TEST(a.v[i] > b.v[i]);
}
inline DM lessEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(a.v[i] <= b.v[i]);
}
inline DM greaterEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(a.v[i] >= b.v[i]);
}
// ... and their negations (true where either is NaN).
inline DM notEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(a.v[i] != b.v[i]);
}
inline DM notLess(D a, D b) {
    MELLARIN_LANES4D_TEST(!(a.v[i] < b.v[i]));
}
inline DM notLessEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(!(a.v[i] <= b.v[i]));
}
inline DM both(DM a, DM b) {
    return DM{a.bits & b.bits};
}
inline DM either(DM a, DM b) {
    return DM{a.bits | b.bits};
}
inline DM butNot(DM a, DM b) {
    return DM{a.bits & ~b.bits};
}
inline DM noLanes() {
    return DM{0};
}
inline DM allLanes() {
    return DM{0xFu};
}
inline uint32_t laneBits(DM m) {
    return m.bits;
}
// Each lane truncated towards zero into p, as x86's cvttpd2dq: INT32_MIN where the value is
// NaN or outside the int32 range.
inline void storeTruncated(int32_t* p, D a) {
    for (int i = 0; i < 4; ++i) {
        const double x = a.v[i];
        p[i] = x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : INT32_MIN;
    }
}

#undef MELLARIN_LANES4D_EACH
#undef MELLARIN_LANES4D_TEST

}  // namespace lanes4d_scalar
}  // namespace mellarin
