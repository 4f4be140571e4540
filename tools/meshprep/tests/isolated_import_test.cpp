#include "meshprep/isolated_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifndef FAKE_IMPORT_WORKER
#error "FAKE_IMPORT_WORKER must name the stand-in import child"
#endif

namespace mellarin {
namespace {

ImportLimits limits(double seconds, unsigned long memory_mb) {
    ImportLimits l;
    l.seconds = seconds;
    l.memory_mb = memory_mb;
    return l;
}

class IsolatedImport : public ::testing::Test {
  protected:
    void SetUp() override { setImportWorkerExecutable(FAKE_IMPORT_WORKER); }
    void TearDown() override { setImportWorkerExecutable(""); }
};

TEST_F(IsolatedImport, AMeshComesBackThroughThePipe) {
    const std::string path = ::testing::TempDir() + "/isolated-triangle.obj";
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
        EXPECT_FALSE(importMeshIsolated(c.name, limits(0.3, 1024), &m, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(m.indices.empty());
    }
    // The first thing a crashing child said is kept as the explanation.
    ImportedMesh m;
    std::string error;
    EXPECT_FALSE(importMeshIsolated("/x/crash.obj", limits(5.0, 1024), &m, &error));
    EXPECT_NE(error.find("about to fall over"), std::string::npos) << error;
    EXPECT_EQ(error.find("second line"), std::string::npos) << error;
}

}  // namespace
}  // namespace mellarin
