// Small hand-made meshes for tests: flat arrays exactly as a host would pass them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "math/vec3.h"

namespace mellarin::test {

struct MeshArrays {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colors;
    std::vector<uint32_t> indices;

    // Appends one triangle with its own three vertices; an empty colour or normal leaves that
    // attribute out for all of the triangle's vertices (only sensible when no later triangle
    // has it either, as attributes share one vertex numbering).
    void addTriangle(Vec3 a, Vec3 b, Vec3 c, std::initializer_list<float> rgb = {},
                     std::initializer_list<float> normal = {}) {
        const uint32_t first = static_cast<uint32_t>(positions.size() / 3);
        for (const Vec3& p : {a, b, c}) {
            positions.insert(positions.end(), {p.x, p.y, p.z});
            colors.insert(colors.end(), rgb);
            normals.insert(normals.end(), normal);
        }
        indices.insert(indices.end(), {first, first + 1, first + 2});
    }

    const float* normalsOrNull() const { return normals.empty() ? nullptr : normals.data(); }
    const float* colorsOrNull() const { return colors.empty() ? nullptr : colors.data(); }
    int32_t positionCount() const { return static_cast<int32_t>(positions.size()); }
    int32_t normalCount() const { return static_cast<int32_t>(normals.size()); }
    int32_t colorCount() const { return static_cast<int32_t>(colors.size()); }
    int32_t indexCount() const { return static_cast<int32_t>(indices.size()); }
};

}  // namespace mellarin::test
