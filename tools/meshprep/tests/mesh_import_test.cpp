#include "meshprep/mesh_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace mellarin {
namespace {

bool importText(const std::string& text, const char* hint, ImportedMesh* m, std::string* error) {
    return importMeshFromMemory(text.data(), text.size(), hint, m, error);
}

TEST(MeshImport, ObjQuadIsTriangulatedAndPointsAndLinesDropped) {
    const std::string obj =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\n"
        "f 1 2 3 4\nl 1 5\np 5\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(obj, "obj", &m, &error)) << error;
    EXPECT_EQ(m.triangleCount(), 2u);
    EXPECT_EQ(m.vertexCount(), 4u);  // vertex 5 is used only by the line and the point
    for (float x : m.positions) EXPECT_LE(x, 1.0f);
    EXPECT_FALSE(m.has_file_normals);
    for (uint8_t known : m.has_color) EXPECT_EQ(known, 0);  // no material of its own
}

TEST(MeshImport, VertexColoursAndNormalsFromPly) {
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0 0 0 2 255 0 0\n1 0 0 0 0 2 0 255 0\n0 1 0 0 0 2 0 0 255\n3 0 1 2\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(ply, "ply", &m, &error)) << error;
    ASSERT_EQ(m.vertexCount(), 3u);
    EXPECT_TRUE(m.has_file_normals);
    for (size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(m.has_color[v], 1);
        EXPECT_FLOAT_EQ(m.normals[3 * v + 2], 1.0f);  // normalised
        // Each vertex is pure red, green or blue.
        float sum = m.colors[3 * v] + m.colors[3 * v + 1] + m.colors[3 * v + 2];
        EXPECT_FLOAT_EQ(sum, 1.0f);
    }
}

TEST(MeshImport, GltfNodeTransformsAreAppliedToEveryInstance) {
    // One triangle, drawn by two nodes: one moved by (10, 0, 0) and scaled by 2, one as is.
    const std::string gltf = R"({
      "asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36,
        "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "nodes": [{"mesh": 0, "translation": [10, 0, 0], "scale": [2, 2, 2]}, {"mesh": 0}],
      "scenes": [{"nodes": [0, 1]}], "scene": 0})";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(gltf, "gltf", &m, &error)) << error;
    ASSERT_EQ(m.triangleCount(), 2u);
    float max_x = 0;
    for (size_t v = 0; v < m.vertexCount(); ++v) max_x = std::max(max_x, m.positions[3 * v]);
    EXPECT_FLOAT_EQ(max_x, 12.0f);  // 10 + 2 * 1
}

TEST(MeshImport, MaterialColourComesFromTheMtlBesideTheFile) {
    char dir_template[] = "/tmp/mellarin-import-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::ofstream(dir + "/part.mtl") << "newmtl red\nKd 0.75 0.25 0.125\n";
    std::ofstream(dir + "/part.obj") << "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                        "usemtl red\nf 1 2 3\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importMeshFromFile(dir + "/part.obj", &m, &error)) << error;
    ASSERT_EQ(m.vertexCount(), 3u);
    EXPECT_EQ(m.has_color[0], 1);
    EXPECT_FLOAT_EQ(m.colors[0], 0.75f);
    EXPECT_FLOAT_EQ(m.colors[2], 0.125f);

    // From memory the material file cannot be reached: no colour, still a mesh.
    const std::string obj = "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    ASSERT_TRUE(importText(obj, "obj", &m, &error)) << error;
    EXPECT_EQ(m.has_color[0], 0);
    std::remove((dir + "/part.mtl").c_str());
    std::remove((dir + "/part.obj").c_str());
    std::remove(dir.c_str());
}

TEST(MeshImport, FailuresSayWhy) {
    struct Case {
        std::string data;
        const char* hint;
        const char* reason;  // part of the message
    } cases[] = {
        {"", "obj", "empty"},
        {"v 0 0 0\nv 1 0 0\n", "obj", ""},  // points only: no triangles
        {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0", "stl", ""},  // truncated
        {"\x01\x02garbage", "xyz", ""},
    };
    for (const Case& c : cases) {
        ImportedMesh m;
        std::string error;
        EXPECT_FALSE(importText(c.data, c.hint, &m, &error)) << c.hint;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(m.positions.empty());
        EXPECT_TRUE(m.indices.empty());
    }
    ImportedMesh m;
    std::string error;
    EXPECT_FALSE(importMeshFromFile("/nonexistent/model.stl", &m, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(importMeshFromFile("/tmp", &m, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
}  // namespace mellarin
