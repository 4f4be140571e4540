// A lumpy, self-shadowing mesh of about a chosen number of triangles, made the same way on every
// run: a ground sheet whose ridges lean over into overhangs, and four lumpy blobs above and on
// it whose bumps lean the same way, so that parts shade one another and themselves under a
// light from above. The benchmark renders it at 10k to 1M triangles, the differential families
// at a few hundred; a seed shifts the phases of the displacement.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/mesh_fixture.h"

namespace mellarin::test {
namespace lumpy_detail {

struct D3 {
    double x, y, z;
};

inline D3 unit(D3 p) {
    const double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return D3{p.x / l, p.y / l, p.z / l};
}

inline void pushPoint(OwnedMesh& mesh, D3 p, D3 rgb) {
    mesh.positions.insert(mesh.positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                                 static_cast<float>(p.z)});
    mesh.colors.insert(mesh.colors.end(), {static_cast<float>(rgb.x), static_cast<float>(rgb.y),
                                           static_cast<float>(rgb.z)});
}

// Ridges across the sheet (parameter u, v in [-1.5, 1.5]); x leans with the height, so where a
// ridge falls steeper than 1 / lean the sheet folds over itself.
inline void addGround(OwnedMesh& mesh, int32_t n, double phase) {
    const uint32_t base = static_cast<uint32_t>(mesh.positions.size() / 3);
    const double lean = 0.7;
    for (int32_t i = 0; i <= n; ++i) {
        for (int32_t j = 0; j <= n; ++j) {
            const double u = -1.5 + 3.0 * i / n, v = -1.5 + 3.0 * j / n;
            const double h = 0.16 * std::sin(5.0 * u + phase) * std::cos(2.3 * v + 0.4 * phase) +
                             0.08 * std::sin(7.0 * u + 3.0 * v + 2.0 * phase) +
                             0.03 * std::sin(19.0 * v - 11.0 * u);
            pushPoint(mesh, D3{u + lean * h, -0.6 + h, v + 0.3 * lean * h},
                      D3{0.45 + 0.2 * std::sin(3.0 * u), 0.55 + 1.2 * h, 0.35});
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const uint32_t a = base + static_cast<uint32_t>(i * (n + 1) + j);
            const uint32_t b = a + static_cast<uint32_t>(n + 1);
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, b, b, a + 1, b + 1});
        }
    }
}

// A geodesic sphere (each icosahedron face cut into f^2 triangles) with large bumps, each
// pushed sideways in proportion to its height: the bumps lean over the surface beside them.
inline void addBlob(OwnedMesh& mesh, int32_t f, D3 centre, double size, double phase, D3 rgb) {
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const D3 v[12] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                      {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (const auto& face : faces) {
        const D3 a = v[face[0]], b = v[face[1]], c = v[face[2]];
        const uint32_t base = static_cast<uint32_t>(mesh.positions.size() / 3);
        for (int32_t i = 0; i <= f; ++i) {
            for (int32_t j = 0; j <= f - i; ++j) {
                const double s = static_cast<double>(i) / f, t = static_cast<double>(j) / f;
                const D3 n = unit(D3{a.x + s * (b.x - a.x) + t * (c.x - a.x),
                                     a.y + s * (b.y - a.y) + t * (c.y - a.y),
                                     a.z + s * (b.z - a.z) + t * (c.z - a.z)});
                const double bump = 0.22 * std::sin(6.0 * n.x + phase) * std::sin(5.0 * n.y) *
                                        std::sin(4.0 * n.z + 1.3 * phase) +
                                    0.08 * std::sin(13.0 * n.y + 7.0 * n.z);
                const double r = 1.0 + bump;
                const double lean = 0.9 * bump;
                const D3 p{centre.x + size * (n.x * r + lean), centre.y + size * (n.y * r),
                           centre.z + size * (n.z * r - 0.5 * lean)};
                pushPoint(mesh, p, D3{rgb.x + 0.3 * bump, rgb.y + 0.2 * n.y, rgb.z + 0.2 * n.x});
            }
        }
        appendTriangleGridIndices(mesh, base, f);
    }
}

// Smooth normals: each vertex the sum of its triangles' unnormalised normals (area-weighted).
inline void setSmoothNormals(OwnedMesh& mesh) {
    std::vector<D3> sum(mesh.positions.size() / 3, D3{0.0, 0.0, 0.0});
    auto at = [&mesh](uint32_t i) {
        const float* p = &mesh.positions[3 * static_cast<size_t>(i)];
        return D3{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
    };
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        const D3 a = at(i0), b = at(i1), c = at(i2);
        const D3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        const D3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        for (const uint32_t i : {i0, i1, i2}) {
            sum[i].x += n.x;
            sum[i].y += n.y;
            sum[i].z += n.z;
        }
    }
    mesh.normals.clear();
    for (const D3& n : sum) {
        const D3 u = n.x * n.x + n.y * n.y + n.z * n.z > 0.0 ? unit(n) : D3{0.0, 1.0, 0.0};
        mesh.normals.insert(mesh.normals.end(), {static_cast<float>(u.x), static_cast<float>(u.y),
                                                 static_cast<float>(u.z)});
    }
}

}  // namespace lumpy_detail

// About `triangles` triangles (at least some 300): four tenths in the ground sheet, the rest in
// the four blobs; the ground first, then each blob, every part in an order with locality.
inline OwnedMesh lumpyMesh(int32_t triangles, uint64_t seed = 0) {
    using lumpy_detail::D3;
    const double phase = 0.37 * static_cast<double>(seed % 17);
    const int32_t n = std::max(3, static_cast<int32_t>(std::lround(std::sqrt(0.2 * triangles))));
    const int32_t f =
        std::max(1, static_cast<int32_t>(std::lround(std::sqrt(0.15 * triangles / 20.0))));
    OwnedMesh mesh;
    lumpy_detail::addGround(mesh, n, phase);
    lumpy_detail::addBlob(mesh, f, D3{-0.55, 0.05, -0.45}, 0.42, phase + 0.5, D3{0.75, 0.35, 0.3});
    lumpy_detail::addBlob(mesh, f, D3{0.5, 0.55, 0.1}, 0.38, phase + 1.7, D3{0.3, 0.5, 0.8});
    lumpy_detail::addBlob(mesh, f, D3{-0.15, 1.05, 0.6}, 0.3, phase + 2.9, D3{0.8, 0.7, 0.3});
    lumpy_detail::addBlob(mesh, f, D3{0.75, -0.25, -0.85}, 0.33, phase + 4.1, D3{0.5, 0.8, 0.45});
    lumpy_detail::setSmoothNormals(mesh);
    return mesh;
}

}  // namespace mellarin::test
