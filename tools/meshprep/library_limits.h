// What the library's call can take: its counts and buffer size are signed 32-bit integers.
#pragma once

#include <cstdint>
#include <limits>

namespace mellarin {

constexpr uint64_t kMaxLibraryCount = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
// Three floats per vertex and three index entries per triangle must fit position_count,
// normal_count, color_count and index_count.
constexpr uint64_t kMaxVertices = kMaxLibraryCount / 3;
constexpr uint64_t kMaxTriangles = kMaxLibraryCount / 3;

inline bool meshFitsLibrary(uint64_t vertices, uint64_t triangles) {
    return vertices <= kMaxVertices && triangles <= kMaxTriangles;
}

// width * height * 4 must fit rgba_size; computed without overflow for any int inputs.
inline bool imageFitsLibrary(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return false;
    if (width > kMaxLibraryCount || height > kMaxLibraryCount) return false;
    return width * height <= kMaxLibraryCount / 4;
}

}  // namespace mellarin
