// Resolving one index triple of the caller's mesh into a self-contained triangle. Reading is
// defensive: every attribute goes through one bounds test, and whatever is missing takes a
// fixed default, so no index value can make the library read outside the caller's arrays.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "math/scalar.h"
#include "math/vec3.h"

namespace mellarin {

struct Triangle {
    Vec3 pos0;
    Vec3 pos1;
    Vec3 pos2;
    Vec3 nrm0;
    Vec3 nrm1;
    Vec3 nrm2;
    Rgb8 rgb0;
    Rgb8 rgb1;
    Rgb8 rgb2;
};

// True when data holds the whole triple of vertex `index`: index * 3 + 2 < count, formed in
// 64 bits so that no index up to 2^32 - 1 can wrap (1431655766 * 3 is 2^32 + 2, not 2).
inline bool tripleAvailable(const float* data, int32_t count, uint32_t index) {
    if (data == nullptr) {
        return false;
    }
    const int64_t last = static_cast<int64_t>(index) * 3 + 2;
    return last < static_cast<int64_t>(count);
}

// The vertex's triple, bit for bit, or `fallback`.
inline Vec3 readVec3(const float* data, int32_t count, uint32_t index, Vec3 fallback) {
    if (!tripleAvailable(data, count, index)) {
        return fallback;
    }
    const float* triple = data + static_cast<int64_t>(index) * 3;
    return Vec3{triple[0], triple[1], triple[2]};
}

// The vertex's colour as bytes (each float times 255, then clampByte, with no 0..1 clamp
// first), or `fallback` unconverted.
inline Rgb8 readColor(const float* data, int32_t count, uint32_t index, Rgb8 fallback) {
    if (!tripleAvailable(data, count, index)) {
        return fallback;
    }
    const float* triple = data + static_cast<int64_t>(index) * 3;
    const uint8_t r = clampByte(triple[0] * 255.0f);
    const uint8_t g = clampByte(triple[1] * 255.0f);
    const uint8_t b = clampByte(triple[2] * 255.0f);
    return Rgb8{r, g, b};
}

constexpr Vec3 kDefaultPosition{0.0f, 0.0f, 0.0f};
constexpr Vec3 kDefaultNormal{0.0f, 0.0f, 1.0f};

// Reads the attribute arrays of the view (its indices are the caller's business). Every
// corner falls back on its own, so a triangle may mix read and default values. Nothing
// is derived from the positions: a corner without a normal faces +z whatever its triangle.
inline Triangle buildTriangle(const MeshView& mesh, uint32_t i0, uint32_t i1, uint32_t i2,
                              Rgb8 base_rgb) {
    Triangle tri;
    tri.pos0 = readVec3(mesh.positions, mesh.position_count, i0, kDefaultPosition);
    tri.pos1 = readVec3(mesh.positions, mesh.position_count, i1, kDefaultPosition);
    tri.pos2 = readVec3(mesh.positions, mesh.position_count, i2, kDefaultPosition);
    tri.nrm0 = readVec3(mesh.normals, mesh.normal_count, i0, kDefaultNormal);
    tri.nrm1 = readVec3(mesh.normals, mesh.normal_count, i1, kDefaultNormal);
    tri.nrm2 = readVec3(mesh.normals, mesh.normal_count, i2, kDefaultNormal);
    tri.rgb0 = readColor(mesh.colors, mesh.color_count, i0, base_rgb);
    tri.rgb1 = readColor(mesh.colors, mesh.color_count, i1, base_rgb);
    tri.rgb2 = readColor(mesh.colors, mesh.color_count, i2, base_rgb);
    return tri;
}

}  // namespace mellarin
