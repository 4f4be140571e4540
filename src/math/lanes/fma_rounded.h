// A correctly rounded single-precision fused multiply-add from double-precision operations
// alone, for instruction sets without a float FMA (WebAssembly SIMD128): the same number as
// fmaf(a, b, c) for every input.
//
// Why it is exact. a * b is exact in double (24 + 24 significant bits), and so is the error
// err of r = a * b + c rounded to double (TwoSum). Rounding r to float gives fmaf's result
// unless r is exactly halfway between two floats while err is not zero (no halfway point can
// lie strictly between the exact sum and r, which is the nearest double to it; halfway points
// of floats are doubles). In that case moving r by one double ulp towards the exact sum leaves
// it on the exact sum's side of the halfway point and on no other: the float rounding of the
// moved value is then fmaf's. Halfway points of normal floats, and the one between FLT_MAX and
// 2^128, are the doubles whose low 29 mantissa bits are 1 followed by 28 zeros; below 2^-126
// they are the odd multiples of 2^-150. NaN and infinite sums pass through unchanged.
#pragma once

#include <cstdint>
#include <cstring>

namespace mellarin {
namespace lanes {

inline uint64_t doubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double doubleFromBits(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Whether the finite, nonzero double r is halfway between two adjacent floats.
inline bool floatHalfway(double r) {
    const double magnitude = r < 0.0 ? -r : r;
    if (magnitude < 0x1p-126) {
        const double t = magnitude * 0x1p150;  // exact
        const double half = t * 0.5;
        return half != static_cast<double>(static_cast<int64_t>(half)) &&
               t == static_cast<double>(static_cast<int64_t>(t));
    }
    return (doubleBits(r) & 0x1FFFFFFFull) == 0x10000000ull;
}

inline float fmaViaDouble(float a, float b, float c) {
    const double xy = static_cast<double>(a) * static_cast<double>(b);
    const double z = static_cast<double>(c);
    double r = xy + z;
    const double bb = r - xy;
    const double err = (xy - (r - bb)) + (z - bb);
    const double magnitude = r < 0.0 ? -r : r;
    if (err != 0.0 && magnitude <= 0x1.fffffffffffffp1023 && r != 0.0 && floatHalfway(r)) {
        const bool away = (err > 0.0) == (r > 0.0);
        r = doubleFromBits(away ? doubleBits(r) + 1 : doubleBits(r) - 1);
    }
    return static_cast<float>(r);
}

}  // namespace lanes
}  // namespace mellarin
