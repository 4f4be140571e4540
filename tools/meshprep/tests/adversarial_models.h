// Model files made to find a preparation step whose cost grows faster than its input:
// degenerate triangles, corners shared by very many triangles, repetition, and polygons of
// very many corners. Used by the preparation cost test and the import benchmark.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mellarin {

struct AdversarialModel {
    const char* family;
    const char* extension;  // as the import takes it
    std::string bytes;
};

namespace adversarial {

using Corner = std::array<float, 3>;

inline void appendFloat(std::string* out, float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out->append(b, 4);
}

// Binary STL of n triangles, corner(t, k) for corner k of triangle t.
template <typename CornerOf>
std::string binaryStl(uint32_t n, CornerOf corner) {
    std::string s(80, '\0');
    char count[4];
    std::memcpy(count, &n, 4);
    s.append(count, 4);
    s.reserve(84 + 50 * size_t(n));
    for (uint32_t t = 0; t < n; ++t) {
        for (int i = 0; i < 3; ++i) appendFloat(&s, 0.0f);  // facet normals are ignored
        for (int k = 0; k < 3; ++k) {
            const Corner p = corner(t, k);
            for (int i = 0; i < 3; ++i) appendFloat(&s, p[size_t(i)]);
        }
        s.append(2, '\0');
    }
    return s;
}

}  // namespace adversarial

// The families, each of about n triangles.
inline std::vector<AdversarialModel> adversarialModels(uint32_t n) {
    using adversarial::binaryStl;
    using adversarial::Corner;
    std::vector<AdversarialModel> models;
    // Every corner at one point: one position whose fan holds every triangle, none with area.
    models.push_back({"one-point", "stl", binaryStl(n, [](uint32_t, int) {
                          return Corner{0.5f, 0.5f, 0.5f};
                      })});
    // Every corner on one edge, at eight points along it: no area, a few huge fans.
    models.push_back({"one-edge", "stl", binaryStl(n, [](uint32_t t, int k) {
                          const float x = k == 0 ? 0.0f : k == 1 ? 1.0f : float(t % 8) / 8.0f;
                          return Corner{x, 0.0f, 0.0f};
                      })});
    // The four faces of a tetrahedron repeated: every edge used by n/2 triangles.
    models.push_back(
        {"coincident-copies", "stl", binaryStl(n, [](uint32_t t, int k) {
             static const Corner kCorners[4] = {Corner{0, 0, 0}, Corner{1, 0, 0}, Corner{0, 1, 0},
                                                Corner{0, 0, 1}};
             static const int kFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
             return kCorners[kFaces[t % 4][k]];
         })});
    // A cone of n triangles around one pole: one fan of n, the others of two.
    models.push_back({"huge-fan", "stl", binaryStl(n, [n](uint32_t t, int k) {
                          if (k == 0) return Corner{0.0f, 0.0f, 1.0f};
                          const double a = 6.283185307179586 * double(t + uint32_t(k == 2)) / n;
                          return Corner{float(std::cos(a)), float(std::sin(a)), 0.0f};
                      })});
    // One polygon of n + 2 corners on a circle: the triangulation's cost.
    std::string obj;
    obj.reserve(40 * size_t(n));
    char line[64];
    for (uint32_t i = 0; i < n + 2; ++i) {
        const double a = 6.283185307179586 * i / (n + 2);
        std::snprintf(line, sizeof line, "v %.9f %.9f 0\n", std::cos(a), std::sin(a));
        obj += line;
    }
    obj += "f";
    for (uint32_t i = 1; i <= n + 2; ++i) obj += " " + std::to_string(i);
    obj += "\n";
    models.push_back({"one-polygon", "obj", std::move(obj)});
    // A point cloud all at one spot: the solids points are drawn as.
    std::string ply = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(n / 8) +
                      "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (uint32_t i = 0; i < n / 8; ++i) ply += "1 2 3\n";
    models.push_back({"points-at-one-spot", "ply", std::move(ply)});
    return models;
}

}  // namespace mellarin
