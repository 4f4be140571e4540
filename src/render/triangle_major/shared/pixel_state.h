// The caller's output buffer as per-pixel state during a call. It belongs to the call, only
// its final bytes are observable, and the frame has filled it with the background (alpha 255)
// before the renderer starts. Between the visibility pass and shading, the four bytes of a
// pixel hold either that background (last byte 0xFF) or the number of the triangle that holds
// the pixel so far, tagged 0x80000000 | k (k < 2^30, so the last byte is at most 0xBF). The
// bytes are read and written in a fixed order, so the encoding is the same on every CPU.
#pragma once

#include <cstdint>

namespace mellarin {
namespace triangle_major {

// index_count <= 2^31 - 1 gives at most 715827882 triangles, so every number fits in the 30
// bits below the tag and the last byte (the alpha byte of the background) is at most 0xBF.
constexpr uint32_t kMaxTriangles = 0x3FFFFFFFu;
constexpr uint32_t kHolderTag = 0x80000000u;
static_assert(static_cast<uint32_t>(INT32_MAX / 3) <= kMaxTriangles,
              "every triangle number of a call fits below the tag");
static_assert(((kHolderTag | kMaxTriangles) >> 24) < 0xFFu,
              "a held pixel is never taken for the background");

inline uint32_t loadState(const uint8_t* pixel) {
    return static_cast<uint32_t>(pixel[0]) | (static_cast<uint32_t>(pixel[1]) << 8) |
           (static_cast<uint32_t>(pixel[2]) << 16) | (static_cast<uint32_t>(pixel[3]) << 24);
}

inline void storeState(uint8_t* pixel, uint32_t state) {
    pixel[0] = static_cast<uint8_t>(state);
    pixel[1] = static_cast<uint8_t>(state >> 8);
    pixel[2] = static_cast<uint8_t>(state >> 16);
    pixel[3] = static_cast<uint8_t>(state >> 24);
}

inline bool isBackground(uint32_t state) {
    return (state >> 24) == 0xFFu;
}

inline uint32_t holderState(uint32_t triangle) {
    return kHolderTag | triangle;
}

inline uint32_t holderOf(uint32_t state) {
    return state & kMaxTriangles;
}

}  // namespace triangle_major
}  // namespace mellarin
