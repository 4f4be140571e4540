// Helpers for comparing floats bit for bit in tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math/vec3.h"

namespace mellarin::test {

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Same bits, so +0 and -0 differ and a NaN equals itself only with the same payload.
inline bool sameBits(float a, float b) {
    return bitsOf(a) == bitsOf(b);
}

inline bool sameBits(Vec3 a, Vec3 b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

}  // namespace mellarin::test
