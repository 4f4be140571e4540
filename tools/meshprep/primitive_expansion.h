// Points and lines as small solids, for files that hold nothing else (scans, wireframes).
//
// The renderer draws triangles only, and the import does not know the camera, so each point
// becomes an octahedron and each line segment a triangular prism: shapes that look the same
// from every side. Their size follows the data: points get a radius from the measured
// distance between neighbouring points (so a dense scan reads as a surface and a few points
// as dots, whatever strays lie far out), lines a fixed share
// of the model's size. Their vertex normals point away from the point or the line, so they
// shade as balls and tubes, and come as the file's normals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {

// Points and segments gathered from a scene, with their vertices already transformed.
struct LoosePrimitives {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> colors;     // r, g, b per vertex; valid where has_color is 1
    std::vector<uint8_t> has_color;
    std::vector<uint32_t> points;    // one vertex index per point
    std::vector<uint32_t> segments;  // two vertex indices per segment

    size_t vertexCount() const { return has_color.size(); }
    void addVertex(const float p[3], const float* rgb);  // rgb may be null
    // The triangles expandPrimitives makes of them.
    uint64_t triangleCount() const;
};

// Appends the solids to *out (which holds no triangles yet). Fails with a one-line reason when
// they would exceed max_triangles.
bool expandPrimitives(const LoosePrimitives& loose, uint64_t max_triangles, ImportedMesh* out,
                      std::string* error);

}  // namespace mellarin
