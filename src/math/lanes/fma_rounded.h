// A correctly rounded single-precision fused multiply-add from double-precision operations
// alone, for instruction sets without a float FMA (WebAssembly SIMD128): the same number as
// fmaf(a, b, c) for every input. Why: [exactness L2] (docs/exactness.md).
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
