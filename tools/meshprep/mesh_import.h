// Mesh import: every triangle format Assimp reads, merged into one indexed triangle mesh.
//
// All meshes of the scene are merged with their node transforms applied, polygons are
// triangulated, points and lines are dropped. Nothing is normalised or reoriented here: the
// positions stay in the file's own units and axes (see model_transform.h for that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mellarin {

struct ImportedMesh {
    std::vector<float> positions;    // x, y, z per vertex
    std::vector<float> normals;      // x, y, z per vertex; (0, 0, 0) where the file has none
    std::vector<float> colors;       // r, g, b per vertex in 0..1; valid where has_color is 1
    std::vector<uint8_t> has_color;  // per vertex: 1 when the file gave a vertex or material colour
    std::vector<uint32_t> indices;   // three vertex indices per triangle, all in range
    bool has_file_normals = false;   // some vertex has a normal from the file

    size_t vertexCount() const { return positions.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
};

// Imports a mesh file held in memory. extension_hint is the file's extension without the dot
// ("stl", "obj", ...; may be null or empty, then the content decides). Files the main file
// refers to (OBJ materials, glTF buffers) cannot be reached and are treated as missing; no
// file is ever opened. Returns false with a one-line reason in *error (if error is not null)
// when the data cannot be read or holds no triangles; *out is then left empty.
bool importMeshFromMemory(const void* data, size_t size, const char* extension_hint,
                          ImportedMesh* out, std::string* error);

// Imports a mesh file from disk: reads it whole and goes through the same path as
// importMeshFromMemory, except that files it refers to are looked up beside it.
bool importMeshFromFile(const std::string& path, ImportedMesh* out, std::string* error);

}  // namespace mellarin
