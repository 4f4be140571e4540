#include "meshprep/mesh_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "meshprep/stl_binary_reader.h"

namespace mellarin {
namespace {

bool importText(const std::string& text, const char* hint, ImportedMesh* m, std::string* error,
                const ImportOptions& options = ImportOptions()) {
    return importMeshFromMemory(text.data(), text.size(), hint, m, error, options);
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

struct Facet {
    float corners[3][3];
    uint16_t attribute;
};

std::string binaryStl(const std::string& header, const std::vector<Facet>& facets) {
    std::string out = header;
    out.resize(80, ' ');
    const uint32_t count = static_cast<uint32_t>(facets.size());
    out.append(reinterpret_cast<const char*>(&count), 4);
    for (const Facet& f : facets) {
        const float normal[3] = {0, 0, 1};  // deliberately not what the winding says
        out.append(reinterpret_cast<const char*>(normal), sizeof normal);
        out.append(reinterpret_cast<const char*>(f.corners), sizeof f.corners);
        out.append(reinterpret_cast<const char*>(&f.attribute), 2);
    }
    return out;
}

TEST(MeshImport, BinaryStlIsWeldedByExactPosition) {
    const float inf = std::numeric_limits<float>::infinity();
    // Two triangles sharing an edge, one of its corners spelled -0, and a triangle at
    // infinity; the header starts like a text file's, as many exporters write it.
    const std::string stl =
        binaryStl("solid exported by a CAD program", {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
                                                      {{{1, 0, 0}, {1, 1, 0}, {-0.0f, 1, 0}}, 0},
                                                      {{{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}}, 0}});
    ASSERT_TRUE(isBinaryStl(reinterpret_cast<const uint8_t*>(stl.data()), stl.size()));
    for (const char* hint : {"stl", ""}) {
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importText(stl, hint, &m, &error)) << error;
        EXPECT_EQ(m.triangleCount(), 2u);
        EXPECT_EQ(m.vertexCount(), 4u);
        EXPECT_EQ(m.indices[1], m.indices[3]);  // (1, 0, 0)
        EXPECT_EQ(m.indices[2], m.indices[5]);  // (0, 1, 0) and (-0, 1, 0)
        // The winding is kept; the facet normals are not taken.
        EXPECT_FALSE(m.has_file_normals);
        EXPECT_EQ(m.declared_up, 3);
        EXPECT_FALSE(m.declared_up_reliable);
        for (uint8_t known : m.has_color) EXPECT_EQ(known, 0);
        // Welded by position alone, which the later passes may rely on.
        EXPECT_TRUE(m.positions_distinct);
    }
}

TEST(MeshImport, BinaryStlColoursFollowTheHeader) {
    // "COLOR=" and a default colour in the header; per facet 5-bit colours, or bit 15 for
    // the default. The shared corner of two colours stays two vertices.
    std::string header = "COLOR=";
    header += std::string("\xff\x80\x00\xff", 4);
    const std::string stl = binaryStl(header, {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0x001f},
                                               {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0x8000}});
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(stl, "stl", &m, &error)) << error;
    ASSERT_EQ(m.vertexCount(), 6u);
    EXPECT_EQ(m.has_color[0], 1);
    EXPECT_FLOAT_EQ(m.colors[0], 1.0f);  // pure red
    EXPECT_FLOAT_EQ(m.colors[1], 0.0f);
    const uint32_t last = m.indices[5];
    EXPECT_FLOAT_EQ(m.colors[3 * last], 1.0f);  // the default, (255, 128, 0)
    EXPECT_FLOAT_EQ(m.colors[3 * last + 1], 128 / 255.0f);
}

// A soup of a grid of quads big enough for the weld in shards: corners repeat across
// facets, some spelled -0, and some facets have a corner at infinity or NaN.
std::string bigStlSoup(const std::string& header) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Facet> facets;
    constexpr int kSide = 260;  // 2 * 260 * 260 facets, more than one thread's share
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const float x0 = i == 0 ? -0.0f : float(i), x1 = float(i + 1);
            const float y0 = float(j), y1 = float(j + 1);
            const uint16_t colour = uint16_t((i * 7 + j) % 3 == 0 ? 0x8000 : (i + j) & 0x7fff);
            facets.push_back({{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}}, colour});
            facets.push_back({{{x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, uint16_t(colour ^ 1)});
            if ((i * kSide + j) % 997 == 0) {
                facets.push_back({{{x0, y0, 0}, {(i & 1) ? inf : nan, y0, 0}, {x1, y1, 0}}, 0});
            }
        }
    }
    return binaryStl(header, facets);
}

TEST(MeshImport, BinaryStlWeldsTheSameOnAnyNumberOfThreads) {
    // The reader's weld on one thread is the reference: in shards, every vertex, its number
    // and every index must be the same, with colours welded in and without.
    std::string coloured = "COLOR=";
    coloured += std::string("\x10\x20\x30\xff", 4);
    for (const std::string& header : {std::string("plain"), coloured}) {
        const std::string stl = bigStlSoup(header);
        const auto* bytes = reinterpret_cast<const uint8_t*>(stl.data());
        ImportedMesh one;
        std::string error;
        ASSERT_TRUE(readBinaryStl(bytes, stl.size(), 1u << 30, &one, &error, 1)) << error;
        EXPECT_EQ(one.positions_distinct, header == "plain");
        struct Split {
            unsigned threads;
            size_t shards;
        };
        for (const Split split : {Split{2, 2}, Split{5, 5}, Split{16, 16}, Split{1, 3}}) {
            const unsigned threads = split.threads;
            ImportedMesh many;
            ASSERT_TRUE(readBinaryStlInShards(bytes, stl.size(), 1u << 30, &many, &error, threads,
                                              split.shards))
                << error;
            EXPECT_EQ(many.indices, one.indices) << threads << " threads, " << header;
            EXPECT_EQ(many.positions, one.positions) << threads << " threads, " << header;
            EXPECT_EQ(many.colors, one.colors) << threads << " threads, " << header;
            EXPECT_EQ(many.has_color, one.has_color);
            EXPECT_EQ(many.positions_distinct, one.positions_distinct);
        }
    }
}

TEST(MeshImport, SizesThatDoNotMatchTheCountAreNotBinaryStl) {
    std::string stl = binaryStl("x", {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0}});
    const auto* bytes = reinterpret_cast<const uint8_t*>(stl.data());
    EXPECT_TRUE(isBinaryStl(bytes, stl.size()));
    EXPECT_FALSE(isBinaryStl(bytes, stl.size() - 1));  // truncated
    stl += '\0';
    EXPECT_FALSE(isBinaryStl(reinterpret_cast<const uint8_t*>(stl.data()), stl.size()));
    const std::string text =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid t\n";
    EXPECT_FALSE(isBinaryStl(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(text, "stl", &m, &error)) << error;  // through Assimp
    EXPECT_EQ(m.triangleCount(), 1u);
}

TEST(MeshImport, TextStlIsWeldedByPositionLikeBinary) {
    // Two facets sharing an edge, with facet normals that differ: as in binary STL the facet
    // normals are not taken, so the shared corners are one vertex each.
    const std::string text =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nfacet normal 0 0 -1\nouter loop\nvertex 1 0 0\nvertex 1 1 0.5\n"
        "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(text, "stl", &m, &error)) << error;
    EXPECT_EQ(m.triangleCount(), 2u);
    EXPECT_EQ(m.vertexCount(), 4u);
    EXPECT_FALSE(m.has_file_normals);
    EXPECT_TRUE(m.positions_distinct);  // nothing but the position took part in the weld
}

TEST(MeshImport, VerticesAreWeldedOnlyWhenEveryAttributeAgrees) {
    // A triangle soup in OBJ: the two triangles repeat the shared corners; the first pair
    // also agrees in normal, the second pair does not.
    const std::string obj =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 1 0\n"
        "f 1//1 2//1 3//1\nf 4//1 5//1 6//2\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(obj, "obj", &m, &error)) << error;
    EXPECT_EQ(m.triangleCount(), 2u);
    EXPECT_EQ(m.vertexCount(), 5u);  // (1, 0, 0) welded, (0, 1, 0) kept twice
    EXPECT_EQ(m.indices[1], m.indices[3]);
    EXPECT_NE(m.indices[2], m.indices[5]);
    // Two vertices share (0, 1, 0): the later passes must group them by position themselves.
    EXPECT_FALSE(m.positions_distinct);
}

// A glTF whose nodes repeat one triangle `fanout` times at each of `levels` levels.
std::string nestedGltf(int levels, int fanout) {
    std::string nodes = R"({"mesh": 0})";
    for (int level = 1; level <= levels; ++level) {
        std::string children;
        for (int k = 0; k < fanout; ++k) children += (k ? ", " : "") + std::to_string(level - 1);
        nodes += R"(, {"children": [)" + children + R"(], "translation": [0.5, 0, 0]})";
    }
    return R"({
      "asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36,
        "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "nodes": [)" +
           nodes + R"(], "scenes": [{"nodes": [)" + std::to_string(levels) + R"(]}], "scene": 0})";
}

TEST(MeshImport, TheTriangleBudgetCountsEveryInstance) {
    // Seven levels of ten: ten million instances from about a kilobyte. Refused from the node
    // graph alone, before the reader builds a node for each.
    const std::string bomb = nestedGltf(7, 10);
    ASSERT_LT(bomb.size(), 1500u);
    ImportedMesh m;
    std::string error;
    EXPECT_FALSE(importText(bomb, "gltf", &m, &error));
    EXPECT_NE(error.find("--max-triangles"), std::string::npos) << error;
    EXPECT_TRUE(m.indices.empty());

    // Three levels of four: 64 instances, within a budget of 64 and not of 63.
    const std::string small = nestedGltf(3, 4);
    ImportOptions options;
    options.max_triangles = 64;
    ASSERT_TRUE(importText(small, "gltf", &m, &error, options)) << error;
    EXPECT_EQ(m.triangleCount(), 64u);
    options.max_triangles = 63;
    EXPECT_FALSE(importText(small, "gltf", &m, &error, options));
    EXPECT_NE(error.find("more than 63 triangles"), std::string::npos) << error;

    // The budget holds for a binary STL too, from its count.
    const std::string stl = binaryStl(
        "", {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0}, {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0}});
    options.max_triangles = 1;
    EXPECT_FALSE(importText(stl, "stl", &m, &error, options));
    EXPECT_NE(error.find("--max-triangles"), std::string::npos) << error;
}

TEST(MeshImport, PointsAndLinesOfFilesWithoutTrianglesBecomeSolids) {
    struct Case {
        const char* name;
        std::string data;
        const char* hint;
        size_t triangles;
    } cases[] = {
        {"points", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1\np 2\np 3\n", "obj", 3 * 8},
        {"polyline", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n", "obj", 2 * 6},
        {"bare vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\n", "obj", 4 * 8},  // a scan
        {"ply cloud",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
         "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
         "end_header\n0 0 0 255 0 0\n1 0 0 255 0 0\n0 1 0 255 0 0\n0 0 1 255 0 0\n",
         "ply", 4 * 8},
    };
    for (const Case& c : cases) {
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importText(c.data, c.hint, &m, &error)) << c.name << ": " << error;
        EXPECT_TRUE(m.from_points_or_lines) << c.name;
        EXPECT_EQ(m.triangleCount(), c.triangles) << c.name;
        // Each solid stays close to its primitive: within the model's box, grown a little.
        for (size_t i = 0; i < m.positions.size(); ++i) {
            EXPECT_GE(m.positions[i], -0.1f) << c.name;
            EXPECT_LE(m.positions[i], 1.1f) << c.name;
        }
        // Outward winding: every triangle faces away from its solid's centre. For the cloud,
        // the colour is carried over.
        if (std::string(c.name) == "ply cloud") {
            for (uint8_t known : m.has_color) EXPECT_EQ(known, 1);
            EXPECT_FLOAT_EQ(m.colors[0], 1.0f);
        }
    }
}

TEST(MeshImport, PointsAreSizedFromTheirSpacing) {
    // 2000 points 0.0005 apart along a line of length 1: balls about as wide as the gap
    // (closing it) keep the line thin, where a size from the box and the count alone makes
    // them 0.011 wide. A point at the edge of the float range is left out, not drawn with
    // corners at infinity.
    std::string cloud;
    for (int i = 0; i < 2000; ++i) cloud += "v " + std::to_string(i * 0.0005) + " 0 0\n";
    for (const bool with_huge : {false, true}) {
        SCOPED_TRACE(with_huge ? "with a point at 3.4e38" : "line only");
        const std::string text = cloud + (with_huge ? "v 3.4e38 0 0\n" : "");
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importText(text, "obj", &m, &error)) << error;
        EXPECT_EQ(m.triangleCount(), 2000u * 8u);
        float widest = 0.0f;
        for (size_t v = 0; v < m.vertexCount(); ++v) {
            ASSERT_TRUE(std::isfinite(m.positions[3 * v]));
            widest = std::max(widest, std::fabs(m.positions[3 * v + 1]));
        }
        if (!with_huge) {
            EXPECT_GE(widest, 0.0003f);
            EXPECT_LE(widest, 0.0015f);
        }
    }
}

TEST(MeshImport, OctahedraOfPointsWindOutwards) {
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText("# one point\nv 0 0 0\np 1\n", "obj", &m, &error)) << error;
    ASSERT_EQ(m.triangleCount(), 8u);
    for (size_t t = 0; t < 8; ++t) {
        const float* a = &m.positions[3 * m.indices[3 * t]];
        const float* b = &m.positions[3 * m.indices[3 * t + 1]];
        const float* c = &m.positions[3 * m.indices[3 * t + 2]];
        double n[3], centre[3];
        const double u[3] = {double(b[0] - a[0]), double(b[1] - a[1]), double(b[2] - a[2])};
        const double v[3] = {double(c[0] - a[0]), double(c[1] - a[1]), double(c[2] - a[2])};
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        for (int k = 0; k < 3; ++k) centre[k] = (double(a[k]) + double(b[k]) + double(c[k])) / 3.0;
        EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0) << t;
    }
}

TEST(MeshImport, UnusableVertexColoursGiveWayToTheMaterial) {
    char dir_template[] = "/tmp/mellarin-import-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    std::ofstream(dir + "/part.mtl") << "newmtl red\nKd 0.75 0.25 0.125\n";
    struct Case {
        const char* colours;  // the three vertices' r g b
        float expected_red;   // of the first vertex
    } cases[] = {
        {"0.5 0.5 0.5", 0.5f},  // a real vertex colour wins
        {"-1 -1 -1", 0.75f},    // out of range: the material's
        {"0 0 0", 0.75f},       // all black while the material has a colour
    };
    for (const Case& c : cases) {
        std::ofstream(dir + "/part.obj")
            << "mtllib part.mtl\nv 0 0 0 " << c.colours << "\nv 1 0 0 " << c.colours << "\nv 0 1 0 "
            << c.colours << "\nusemtl red\nf 1 2 3\n";
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importMeshFromFile(dir + "/part.obj", &m, &error)) << error;
        EXPECT_EQ(m.has_color[0], 1) << c.colours;
        EXPECT_FLOAT_EQ(m.colors[0], c.expected_red) << c.colours;
    }
    std::remove((dir + "/part.mtl").c_str());
    std::remove((dir + "/part.obj").c_str());
    std::remove(dir.c_str());
}

TEST(MeshImport, TheUpAxisOfTheFormatIsPassedOn) {
    const std::string gltf = nestedGltf(0, 1);
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(gltf, "gltf", &m, &error)) << error;
    EXPECT_EQ(m.declared_up, 2);  // glTF is y-up by definition
    EXPECT_TRUE(m.declared_up_reliable);
    ASSERT_TRUE(importText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "obj", &m, &error));
    EXPECT_EQ(m.declared_up, 2);  // a habit, not a rule
    EXPECT_FALSE(m.declared_up_reliable);
}

TEST(MeshImport, AnFbxFileSaysWhichAxisIsUp) {
    // The least an FBX reader takes: global settings naming -z as up, and one triangle.
    const std::string fbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",2
		P: "UpAxisSign", "int", "Integer", "",-1
	}
}
Objects:  {
	Geometry: 100, "Geometry::tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		GeometryVersion: 124
	}
	Model: 200, "Model::tri", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
}
)";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importText(fbx, "fbx", &m, &error)) << error;
    EXPECT_EQ(m.triangleCount(), 1u);
    EXPECT_EQ(m.declared_up, -3);
    EXPECT_TRUE(m.declared_up_reliable);
}

TEST(MeshImport, FailuresSayWhy) {
    struct Case {
        std::string data;
        const char* hint;
        const char* reason;  // part of the message
    } cases[] = {
        {"", "obj", "empty"},
        {"# nothing but comments\n# and more of them\n", "obj", ""},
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
