// The meshes of tests, fuzzers and benchmarks: flat arrays owned by the test, and the view a
// render call is handed for them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "geometry/mesh_view.h"
#include "math/vec3.h"

namespace mellarin::test {

// What a call is told about one array when that is not simply the array: a test of short,
// negative or missing counts, or of a missing array, says so here instead of spelling out the
// call's eight values.
struct ArrayClaim {
    bool handed_over = true;       // false: the call gets a null pointer (with the count below)
    std::optional<int32_t> count;  // the count the call is told; none: the array's size
};

struct OwnedMesh {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> colors;
    std::vector<uint32_t> indices;
    ArrayClaim position_claim;
    ArrayClaim normal_claim;
    ArrayClaim color_claim;
    ArrayClaim index_claim;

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

    size_t triangles() const { return indices.size() / 3; }

    // The eight values of a render call: each array's data and size, an empty array as null,
    // unless its claim says otherwise. Valid while the vectors are neither resized nor moved.
    MeshView view() const {
        return MeshView{pointer(positions, position_claim), count(positions, position_claim),
                        pointer(normals, normal_claim),     count(normals, normal_claim),
                        pointer(colors, color_claim),       count(colors, color_claim),
                        pointer(indices, index_claim),      count(indices, index_claim)};
    }

  private:
    template <typename T>
    static const T* pointer(const std::vector<T>& array, const ArrayClaim& claim) {
        return claim.handed_over && !array.empty() ? array.data() : nullptr;
    }
    template <typename T>
    static int32_t count(const std::vector<T>& array, const ArrayClaim& claim) {
        return claim.count ? *claim.count : static_cast<int32_t>(array.size());
    }
};

// The triangles of a triangular grid of f rows whose points (i, j), i + j <= f, were appended
// row by row from vertex base: two triangles a cell, one where the row ends.
inline void appendTriangleGridIndices(OwnedMesh& mesh, uint32_t base, int32_t f) {
    auto id = [&](int32_t i, int32_t j) {
        // Row i starts after rows 0..i-1, which hold (f + 1) + f + ... + (f - i + 2) points.
        const int32_t row_start = i * (f + 1) - i * (i - 1) / 2;
        return base + static_cast<uint32_t>(row_start + j);
    };
    for (int32_t i = 0; i < f; ++i) {
        for (int32_t j = 0; j < f - i; ++j) {
            mesh.indices.insert(mesh.indices.end(), {id(i, j), id(i + 1, j), id(i, j + 1)});
            if (j + 1 < f - i) {
                mesh.indices.insert(mesh.indices.end(),
                                    {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
            }
        }
    }
}

}  // namespace mellarin::test
