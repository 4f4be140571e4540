// Selection rules and scalar functions. Every clamp passes its constant bound first, so a NaN
// value yields the bound and a value equal to the bound yields the bound itself.
#pragma once

#include <cmath>
#include <cstdint>

#include "math/float_format.h"

namespace mellarin {

// b when a < b, else a: equal operands and NaN return the first operand.
inline float maxOf(float a, float b) {
    return a < b ? b : a;
}
inline int32_t maxOf(int32_t a, int32_t b) {
    return a < b ? b : a;
}

// b when b < a, else a.
inline float minOf(float a, float b) {
    return b < a ? b : a;
}

// Nearest integral value, halfway cases away from zero, on the exact float (so 0.49999997
// gives 0, which adding 0.5 and truncating would not). NaN and infinities pass through; a
// negative value that rounds to zero gives -0.
inline float roundNearest(float value) {
    return std::round(value);
}

inline float absolute(float value) {
    return std::fabs(value);
}

inline float tangent(float radians) {
    return std::tan(radians);
}

// Values strictly inside (0, 1) unchanged; >= 1, +inf and NaN give 1; <= 0 and -inf give +0.
inline float clamp01(float value) {
    return maxOf(0.0f, minOf(1.0f, value));
}

// Rounds half away from zero, then clamps to 0..255: NaN and +inf give 255, -0.5 gives 0.
// A colour channel is almost always in [0, 255), where the rounding is the truncation plus
// one when the exact remainder (value - truncation, exact: both lie in the same binade or the
// truncation is 0) is at least 0.5; this keeps a libm call out of every channel on targets
// without a rounding instruction.
inline uint8_t clampByte(float value) {
    if (value >= 0.0f && value < 255.0f) {
        const int32_t whole = static_cast<int32_t>(value);
        const float remainder = value - static_cast<float>(whole);
        return static_cast<uint8_t>(whole + (remainder >= 0.5f ? 1 : 0));
    }
    const float rounded = roundNearest(value);
    const float upper = minOf(255.0f, rounded);
    const float clamped = maxOf(0.0f, upper);
    return static_cast<uint8_t>(clamped);
}

}  // namespace mellarin
