// Crafted models that refer to files outside their folder, for each format whose references
// the importer follows: none of those files may be read, whether reached by `../`, by an
// absolute path or through a link; references inside the folder keep working. The refusal
// names the reference in one line and reads the same whether the target exists or not.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "meshprep/beneath_open.h"
#include "meshprep/mesh_import.h"

namespace mellarin {
namespace {

namespace fs = std::filesystem;

// root/model/ holds the model; root/ holds the secrets a model must not reach.
class ConfinedReferences : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/mellarin-confined-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        fs::create_directories(root_ / "model" / "sub");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path root_;
};

// A glTF buffer of one triangle (36 bytes of positions) as a file.
std::string triangleBuffer() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(positions), sizeof positions);
}

std::string gltfWithBuffer(const std::string& uri) {
    return R"({"asset": {"version": "2.0"},
      "buffers": [{"byteLength": 36, "uri": ")" +
           uri + R"("}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                     "min": [0, 0, 0], "max": [1, 1, 0]}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
}

std::string objWithMaterial(const std::string& mtllib) {
    return "mtllib " + mtllib + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
}

const char* const kRedMaterial = "newmtl red\nKd 0.75 0.25 0.125\n";

// Each case both ways a reference is opened: by the kernel's openat2 and by the walk of one
// component at a time that serves kernels without it.
TEST_F(ConfinedReferences, GltfBuffersOutsideTheFolderAreRefused) {
    write(root_ / "secret.bin", triangleBuffer());
    write(root_ / "model" / "inside.bin", triangleBuffer());
    write(root_ / "model" / "sub" / "deeper.bin", triangleBuffer());
    fs::create_directories(root_ / "shared" / "lib");
    write(root_ / "shared" / "lib" / "common.bin", triangleBuffer());
    fs::create_symlink(root_ / "secret.bin", root_ / "model" / "link.bin");
    fs::create_symlink("../secret.bin", root_ / "model" / "relative-link.bin");
    fs::create_symlink("sub/deeper.bin", root_ / "model" / "inner-link.bin");
    fs::create_symlink("..", root_ / "model" / "sub" / "up");
    fs::create_symlink("../..", root_ / "model" / "sub" / "out");
    fs::create_symlink(root_, root_ / "model" / "root-link");
    fs::create_symlink("loop", root_ / "model" / "loop");
    ASSERT_EQ(::mkfifo((root_ / "model" / "fifo.bin").c_str(), 0600), 0);
    const std::string absolute = (root_ / "secret.bin").string();
    const std::string shared = (root_ / "shared").string();
    struct Case {
        std::string uri;
        ReferencePolicy policy;
        bool readable;
        bool with_shared = false;  // root/shared allowed besides the model's folder
    } cases[] = {
        {"inside.bin", ReferencePolicy::kFolderTree, true},
        {"sub/deeper.bin", ReferencePolicy::kFolderTree, true},
        {"sub/../inside.bin", ReferencePolicy::kFolderTree, true},
        {"inner-link.bin", ReferencePolicy::kFolderTree, true},  // a link that stays inside
        {"sub/up/inside.bin", ReferencePolicy::kFolderTree, true},
        {"inside.bin", ReferencePolicy::kNone, false},
        {"../secret.bin", ReferencePolicy::kFolderTree, false},
        {"sub/../../secret.bin", ReferencePolicy::kFolderTree, false},
        {"../../../../../../../../" + absolute, ReferencePolicy::kFolderTree, false},
        {absolute, ReferencePolicy::kFolderTree, false},
        {"link.bin", ReferencePolicy::kFolderTree, false},
        {"relative-link.bin", ReferencePolicy::kFolderTree, false},
        {"sub/out/secret.bin", ReferencePolicy::kFolderTree, false},
        {"root-link/secret.bin", ReferencePolicy::kFolderTree, false},
        {"loop", ReferencePolicy::kFolderTree, false},
        {"fifo.bin", ReferencePolicy::kFolderTree, false},  // refused at once, never waited on
        {"..\\\\secret.bin", ReferencePolicy::kFolderTree, false},  // a Windows spelling
        // Outside the model's folder only below a folder the user allowed.
        {"../shared/lib/common.bin", ReferencePolicy::kFolderTree, false},
        {"../shared/lib/common.bin", ReferencePolicy::kFolderTree, true, true},
        {shared + "/lib/common.bin", ReferencePolicy::kFolderTree, true, true},
        {"../secret.bin", ReferencePolicy::kFolderTree, false, true},
        {"../shared/.lib/common.bin", ReferencePolicy::kFolderTree, false, true},
    };
    for (const bool openat2 : {true, false}) {
        allowOpenat2ForTesting(openat2);
        for (const Case& c : cases) {
            write(root_ / "model" / "scene.gltf", gltfWithBuffer(c.uri));
            ImportOptions options;
            options.references = c.policy;
            if (c.with_shared) options.also_readable = {shared};
            ImportedMesh m;
            std::string error;
            const bool ok =
                importMeshFromFile((root_ / "model" / "scene.gltf").string(), &m, &error, options);
            EXPECT_EQ(ok, c.readable) << c.uri << " openat2 " << openat2 << ": " << error;
            if (c.readable) continue;
            EXPECT_NE(error.find("refused the reference"), std::string::npos)
                << c.uri << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    allowOpenat2ForTesting(true);
}

TEST_F(ConfinedReferences, TheRefusalDoesNotTellWhetherTheTargetExists) {
    fs::create_symlink(root_ / "secret.bin", root_ / "model" / "link.bin");
    for (const std::string uri : {"../secret.bin", "link.bin"}) {
        write(root_ / "model" / "scene.gltf", gltfWithBuffer(uri));
        std::string messages[2];
        for (int exists = 0; exists < 2; ++exists) {
            if (exists) write(root_ / "secret.bin", triangleBuffer());
            ImportedMesh m;
            EXPECT_FALSE(importMeshFromFile((root_ / "model" / "scene.gltf").string(), &m,
                                            &messages[exists]));
            fs::remove(root_ / "secret.bin");
        }
        EXPECT_EQ(messages[0], messages[1]) << uri;
        EXPECT_NE(messages[0].find("'" + uri + "'"), std::string::npos) << messages[0];
    }
}

TEST_F(ConfinedReferences, ObjMaterialsOutsideTheFolderAreNotRead) {
    write(root_ / "secret.mtl", kRedMaterial);
    write(root_ / "model" / "inside.mtl", kRedMaterial);
    fs::create_symlink(root_ / "secret.mtl", root_ / "model" / "link.mtl");
    const std::string absolute = (root_ / "secret.mtl").string();
    struct Case {
        std::string mtllib;
        bool readable;
    } cases[] = {
        {"inside.mtl", true},
        {"../secret.mtl", false},
        {absolute, false},
        {"link.mtl", false},
    };
    for (const Case& c : cases) {
        write(root_ / "model" / "part.obj", objWithMaterial(c.mtllib));
        ImportedMesh m;
        std::string error;
        // A model without its material is still a model: it renders in the default colour,
        // and the refusal is passed on as a warning.
        ASSERT_TRUE(importMeshFromFile((root_ / "model" / "part.obj").string(), &m, &error))
            << c.mtllib << ": " << error;
        ASSERT_EQ(m.vertexCount(), 3u);
        EXPECT_EQ(m.has_color[0], c.readable ? 1 : 0) << c.mtllib;
        if (c.readable) {
            EXPECT_FLOAT_EQ(m.colors[0], 0.75f);
            EXPECT_TRUE(m.warnings.empty());
        } else {
            // The reader tries more than one spelling; each refusal is one line.
            ASSERT_FALSE(m.warnings.empty()) << c.mtllib;
            EXPECT_NE(m.warnings[0].find("refused the reference '" + c.mtllib + "'"),
                      std::string::npos)
                << m.warnings[0];
        }
    }
}

TEST_F(ConfinedReferences, SceneFilesLoadOnlyPartsFromTheFolder) {
    // A LightWave scene names the object files it places.
    const std::string part = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
    write(root_ / "secret.obj", part);
    write(root_ / "model" / "inside.obj", part);
    for (const std::string object : {"inside.obj", "../secret.obj"}) {
        write(root_ / "model" / "scene.lws",
              "LWSC\n5\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 30\n\n"
              "LoadObjectLayer 1 10000000 " +
                  object + "\nChangeObject 0\nShowObject 7 -1 0.3 0.8 0.9\n");
        ImportedMesh m;
        std::string error;
        const bool ok = importMeshFromFile((root_ / "model" / "scene.lws").string(), &m, &error);
        if (object == "inside.obj") {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(m.triangleCount(), 2u);
        } else {
            EXPECT_FALSE(ok);
            ASSERT_FALSE(m.warnings.empty() && error.empty());
            EXPECT_NE(error.find("refused the reference '../secret.obj'"), std::string::npos)
                << error;
        }
    }
}

TEST_F(ConfinedReferences, HiddenFilesInTheFolderAreNotRead) {
    // A model saved in a home folder must not reach its .ssh or .config.
    fs::create_directories(root_ / "model" / ".config");
    write(root_ / "model" / ".config" / "red.mtl", kRedMaterial);
    write(root_ / "model" / ".red.mtl", kRedMaterial);
    for (const std::string mtllib : {".config/red.mtl", ".red.mtl"}) {
        write(root_ / "model" / "part.obj", objWithMaterial(mtllib));
        ImportedMesh m;
        std::string error;
        ASSERT_TRUE(importMeshFromFile((root_ / "model" / "part.obj").string(), &m, &error));
        EXPECT_EQ(m.has_color[0], 0) << mtllib;
    }
}

TEST_F(ConfinedReferences, AModelReachedThroughALinkIsConfinedToItsOwnFolder) {
    // The folder is the one the model really lives in, not the one its link sits in.
    write(root_ / "red.mtl", kRedMaterial);
    write(root_ / "model" / "part.obj", objWithMaterial("red.mtl"));
    fs::create_symlink(root_ / "model" / "part.obj", root_ / "alias.obj");
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importMeshFromFile((root_ / "alias.obj").string(), &m, &error)) << error;
    EXPECT_EQ(m.has_color[0], 0);
}

}  // namespace
}  // namespace mellarin
