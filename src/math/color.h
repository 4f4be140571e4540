// 8-bit colours and the conversion of a caller's float colour to bytes.
#pragma once

#include <cstdint>

#include "math/scalar.h"

namespace mellarin {

struct Rgb8 {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// Each channel clamped to 0..1, times 255 in float, rounded half away from zero:
// 0.5 gives 128 and 0.3 gives 77 (the float product is 76.5). Reads exactly three floats.
inline Rgb8 rgb8FromFloats(const float* rgb) {
    const uint8_t r = clampByte(clamp01(rgb[0]) * 255.0f);
    const uint8_t g = clampByte(clamp01(rgb[1]) * 255.0f);
    const uint8_t b = clampByte(clamp01(rgb[2]) * 255.0f);
    return Rgb8{r, g, b};
}

}  // namespace mellarin
