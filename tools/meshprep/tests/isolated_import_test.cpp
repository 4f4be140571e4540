#include "meshprep/isolated_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifndef FAKE_IMPORT_WORKER
#error "FAKE_IMPORT_WORKER must name the stand-in import child"
#endif

namespace mellarin {
namespace {

// Fills in the two limits the tests vary; the others, such as max_triangles, keep their defaults.
ImportLimits limits(double seconds, unsigned long memory_mb) {
    ImportLimits l;
    l.seconds = seconds;
    l.memory_mb = memory_mb;
    return l;
}

class IsolatedImport : public ::testing::Test {
  protected:
    void SetUp() override { setImportWorkerExecutable(FAKE_IMPORT_WORKER); }
    void TearDown() override {
        setImportWorkerExecutable("");
        for (const std::string& file : files_) std::remove(file.c_str());
    }
    // A model file of this process's own, removed after the test: the machine's temporary
    // folder is shared with any other run of these tests.
    std::string scratchFile(const std::string& name) {
        files_.push_back(::testing::TempDir() + "isolated-" + std::to_string(::getpid()) + "-" +
                         name);
        return files_.back();
    }

  private:
    std::vector<std::string> files_;
};

TEST_F(IsolatedImport, AMeshComesBackThroughThePipe) {
    const std::string path = scratchFile("triangle.obj");
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importMeshIsolated(path, limits(10.0, 1024), &m, &error)) << error;
    EXPECT_EQ(m.triangleCount(), 1u);
    EXPECT_EQ(m.vertexCount(), 3u);
    EXPECT_TRUE(m.has_file_normals);
    EXPECT_FLOAT_EQ(m.positions[3], 1.0f);
    EXPECT_FLOAT_EQ(m.normals[2], 1.0f);
}

TEST_F(IsolatedImport, EverythingTheImportSaysCrossesThePipe) {
    // Vertex colours but no normals (so the normals are not sent) and an up axis the format
    // fixes.
    const std::string path = scratchFile("coloured.gltf");
    std::ofstream(path) << R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": 84,
        "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAA"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]},
                    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "COLOR_0": 1}}]}],
      "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importMeshIsolated(path, limits(10.0, 1024), &m, &error)) << error;
    ASSERT_EQ(m.vertexCount(), 3u);
    EXPECT_FALSE(m.has_file_normals);
    for (float n : m.normals) EXPECT_EQ(n, 0.0f);
    for (uint8_t known : m.has_color) EXPECT_EQ(known, 1);
    EXPECT_FLOAT_EQ(m.colors[0], 1.0f);  // red, green, blue
    EXPECT_FLOAT_EQ(m.colors[4], 1.0f);
    EXPECT_FLOAT_EQ(m.colors[8], 1.0f);
    EXPECT_EQ(m.declared_up, 2);
    EXPECT_TRUE(m.declared_up_reliable);
    EXPECT_FALSE(m.from_points_or_lines);
    EXPECT_FALSE(m.positions_distinct);  // colours took part in the weld

    // Without normals and colours the weld was by position alone, which the parent may use.
    const std::string bare = scratchFile("bare.obj");
    std::ofstream(bare) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\nf 4 3 2\n";
    ASSERT_TRUE(importMeshIsolated(bare, limits(10.0, 1024), &m, &error)) << error;
    EXPECT_EQ(m.vertexCount(), 3u);
    EXPECT_TRUE(m.positions_distinct);

    // Points become solids in the child; the flag and the budget come along.
    const std::string cloud = scratchFile("cloud.obj");
    std::ofstream(cloud) << "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1\np 2\np 3\n";
    ASSERT_TRUE(importMeshIsolated(cloud, limits(10.0, 1024), &m, &error)) << error;
    EXPECT_TRUE(m.from_points_or_lines);
    EXPECT_EQ(m.triangleCount(), 24u);
    ImportLimits tight = limits(10.0, 1024);
    tight.max_triangles = 23;
    EXPECT_FALSE(importMeshIsolated(cloud, tight, &m, &error));
    EXPECT_NE(error.find("more than 23 triangles"), std::string::npos) << error;
}

TEST_F(IsolatedImport, MisbehavingChildrenBecomeOneLineErrors) {
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"/nonexistent/plain.obj", "cannot open"},         // the child's own error
        {"/nonexistent/crash.obj", "crashed (signal 11"},  // killed by a signal
        {"/nonexistent/hang.obj", "longer than 0.3 s"},    // never answers
        {"/nonexistent/garbage.obj", "malformed reply"},   // answers nonsense
        {"/nonexistent/quiet-exit.obj", "failed (exit status 7)"},
    };
    for (const Case& c : cases) {
        ImportedMesh m;
        std::string error;
        // The limit is short because the hanging child uses all of it; the other children have to
        // finish within the same 0.3 s.
        EXPECT_FALSE(importMeshIsolated(c.name, limits(0.3, 1024), &m, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // A failed import must not leave triangles behind in the caller's mesh.
        EXPECT_TRUE(m.indices.empty());
    }
    // The first thing a crashing child said is kept as the explanation.
    ImportedMesh m;
    std::string error;
    // The child writes two lines to stderr before it dies. The first must appear in the error and
    // the second must not, which keeps the message to one line.
    EXPECT_FALSE(importMeshIsolated("/x/crash.obj", limits(5.0, 1024), &m, &error));
    EXPECT_NE(error.find("about to fall over"), std::string::npos) << error;
    EXPECT_EQ(error.find("second line"), std::string::npos) << error;
}

}  // namespace
}  // namespace mellarin
