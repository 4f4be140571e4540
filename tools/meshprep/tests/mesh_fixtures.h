// Small meshes for the tool's unit tests.
#pragma once

#include "meshprep/mesh_import.h"

namespace mellarin {

// An axis-aligned cube from -1 to 1 with 8 shared corners and 12 outward-wound triangles,
// no normals, no colours: what a typical OBJ or PLY without normals gives.
inline ImportedMesh sharedCube() {
    ImportedMesh m;
    for (int i = 0; i < 8; ++i) {
        m.positions.push_back(i & 1 ? 1.f : -1.f);
        m.positions.push_back(i & 2 ? 1.f : -1.f);
        m.positions.push_back(i & 4 ? 1.f : -1.f);
    }
    m.indices = {0, 2, 3, 0, 3, 1,   // -z
                 4, 5, 7, 4, 7, 6,   // +z
                 0, 1, 5, 0, 5, 4,   // -y
                 2, 6, 7, 2, 7, 3,   // +y
                 0, 4, 6, 0, 6, 2,   // -x
                 1, 3, 7, 1, 7, 5};  // +x
    m.normals.assign(m.positions.size(), 0.f);
    m.colors.assign(m.positions.size(), 0.f);
    m.has_color.assign(8, 0);
    return m;
}

// Squared length of three floats, in double.
inline double norm2(const float* v) {
    const double x = double(v[0]), y = double(v[1]), z = double(v[2]);
    return x * x + y * y + z * z;
}

}  // namespace mellarin
