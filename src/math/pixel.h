// Stores into the caller's RGBA8 buffer: row-major, top row first, 4 bytes per pixel, no gap
// between rows, pixel (x, y) at byte 4 * (y * width + x).
#pragma once

#include <cstdint>

#include "math/color.h"

namespace mellarin {

// No bounds check: callers keep 0 <= x < width, 0 <= y < height and have verified the buffer
// size once. The offset is formed in 64 bits so no intermediate wraps. Writes four bytes one at
// a time (no alignment needed) and reads none.
inline void writePixel(uint8_t* rgba, int32_t width, int32_t x, int32_t y, Rgb8 color) {
    const int64_t offset =
        4 * static_cast<int64_t>(x) + 4 * (static_cast<int64_t>(y) * static_cast<int64_t>(width));
    uint8_t* pixel = rgba + offset;
    pixel[0] = color.r;
    pixel[1] = color.g;
    pixel[2] = color.b;
    pixel[3] = 255;
}

}  // namespace mellarin
