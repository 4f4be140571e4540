// Three-component single-precision vectors. Which products are fused into a multiply-add is
// fixed per operation; bit-identical results across compilers depend on it.
#pragma once

#include <cmath>

#include "math/float_format.h"

namespace mellarin {

struct Vec3 {
    float x;
    float y;
    float z;
};

inline Vec3 add(Vec3 a, Vec3 b) {
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vec3 sub(Vec3 a, Vec3 b) {
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vec3 scale(Vec3 v, float s) {
    return Vec3{v.x * s, v.y * s, v.z * s};
}

// The y product is rounded on its own; the x and z products enter their sums unrounded.
// Swapping the operands gives the same bits.
inline float dot(Vec3 a, Vec3 b) {
    float t = a.y * b.y;
    t = std::fma(a.x, b.x, t);
    return std::fma(a.z, b.z, t);
}

// In each component the positive product is fused and the negative one rounded first, so the
// operand order matters in the last bits as well as in the sign.
inline Vec3 cross(Vec3 a, Vec3 b) {
    return Vec3{std::fma(a.y, b.z, -(a.z * b.y)), std::fma(a.z, b.x, -(a.x * b.z)),
                std::fma(a.x, b.y, -(a.y * b.x))};
}

// Correctly rounded IEEE square root.
inline float squareRoot(float value) {
    return std::sqrt(value);
}

// Lengths at or below this count as zero; the ordered test lets a NaN length through.
constexpr float kNormalizeMinLength = 1e-7f;

// Three true divisions, never a multiplication by a reciprocal (that differs in the last bit,
// e.g. for (1, 0, 7)). No rescaling: an overflowing squared length gives an infinite length.
inline Vec3 normalize(Vec3 v) {
    const float length = squareRoot(dot(v, v));
    if (length <= kNormalizeMinLength) {
        return Vec3{0.0f, 0.0f, 1.0f};
    }
    return Vec3{v.x / length, v.y / length, v.z / length};
}

}  // namespace mellarin
