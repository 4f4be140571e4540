/*
 * Writes a small 3MF package with lib3mf and reads it back with importMeshFromMemory. One test
 * checks where the two placed triangles end up, which colour wins and which way they face. The
 * other gives the importer the same package under too small a triangle limit, then half of it,
 * then plain text, and expects a one-line reason for the broken data. Both start from
 * twoPlacedTriangles, which goes through a temporary file and removes it before returning.
 */
#include "meshprep/threemf_reader.h"

#include <Model/COM/NMR_DLLInterfaces.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace mellarin {
namespace {

// A package of one red triangle (in a green object) placed twice: moved 10 along x, and mirrored in
// x.
std::vector<uint8_t> twoPlacedTriangles() {
    NMR::PLib3MFModel* model = nullptr;
    NMR::PLib3MFModelMeshObject* mesh = nullptr;
    NMR::PLib3MFPropertyHandler* properties = nullptr;
    NMR::PLib3MFDefaultPropertyHandler* defaults = nullptr;
    NMR::PLib3MFModelBuildItem* items[2] = {nullptr, nullptr};
    NMR::PLib3MFModelWriter* writer = nullptr;
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT throughout: a gtest ASSERT returns without a value, which does not
    // compile in a function returning a vector.
    EXPECT_EQ(NMR::lib3mf_createmodel(&model), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_model_addmeshobject(model, &mesh), LIB3MF_OK);
    NMR::MODELMESHVERTEX vertices[3] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    NMR::MODELMESHTRIANGLE triangle = {{0, 1, 2}};
    EXPECT_EQ(NMR::lib3mf_meshobject_setgeometry(mesh, vertices, 3, &triangle, 1), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_meshobject_createpropertyhandler(mesh, &properties), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_propertyhandler_setsinglecolorrgb(properties, 0, 255, 0, 0), LIB3MF_OK);
    // The object's own colour, green, which the triangle's red overrides.
    EXPECT_EQ(NMR::lib3mf_object_createdefaultpropertyhandler(mesh, &defaults), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_defaultpropertyhandler_setcolorrgb(defaults, 0, 255, 0), LIB3MF_OK);
    NMR::MODELTRANSFORM moved = {{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // The negative x scale reverses the winding: the corners become (0,0), (-1,0), (0,1), whose
    // cross product has z = -1 where the original has +1.
    NMR::MODELTRANSFORM mirrored = {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    EXPECT_EQ(NMR::lib3mf_model_addbuilditem(model, mesh, &moved, &items[0]), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_model_addbuilditem(model, mesh, &mirrored, &items[1]), LIB3MF_OK);
    EXPECT_EQ(NMR::lib3mf_model_querywriter(model, "3mf", &writer), LIB3MF_OK);
    // Through a file: this lib3mf writes packages to files and callbacks only.
    // Named for this process: CTest runs the tests that make it side by side.
    const std::string path =
        testing::TempDir() + "/two_placed_triangles-" + std::to_string(getpid()) + ".3mf";
    if (NMR::lib3mf_writer_writetofileutf8(writer, path.c_str()) != LIB3MF_OK) {
        DWORD code = 0;
        LPCSTR message = nullptr;
        NMR::lib3mf_getlasterror(writer, &code, &message);
        ADD_FAILURE() << "cannot write the package: " << code << " " << (message ? message : "");
    }
    // If the write failed there is nothing to read and the vector stays empty, which the first
    // test stops on.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The model goes last, after everything made from it; handles whose creation failed are still
    // null and are skipped.
    for (NMR::PLib3MFBase* p : {writer, items[0], items[1], defaults, properties, mesh, model}) {
        if (p != nullptr) NMR::lib3mf_release(p);
    }
    return bytes;
}

TEST(ThreeMf, BuildItemsArePlacedColouredAndFacingOutwards) {
    const std::vector<uint8_t> package = twoPlacedTriangles();
    ASSERT_FALSE(package.empty());
    ImportedMesh m;
    std::string error;
    ASSERT_TRUE(importMeshFromMemory(package.data(), package.size(), "3mf", &m, &error)) << error;
    ASSERT_EQ(m.triangleCount(), 2u);
    EXPECT_EQ(m.declared_up, 3);
    double x_sum = 0.0;
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        x_sum += double(m.positions[3 * v]);
        EXPECT_EQ(m.has_color[v], 1);
        // Red at full and green at zero: had the object's default colour won, both checks would
        // fail.
        EXPECT_EQ(m.colors[3 * v], 1.0f);
        EXPECT_EQ(m.colors[3 * v + 1], 0.0f);
    }
    // Three vertices of the moved triangle, then three of the mirrored one, 30 in all. A sum does
    // not depend on vertex order, and such small whole numbers are exact in floating point.
    EXPECT_EQ(x_sum, 10.0 + 11.0 + 10.0 + 0.0 - 1.0 + 0.0);
    for (size_t t = 0; t < 2; ++t) {
        const float* a = &m.positions[3 * size_t(m.indices[3 * t])];
        const float* b = &m.positions[3 * size_t(m.indices[3 * t + 1])];
        const float* c = &m.positions[3 * size_t(m.indices[3 * t + 2])];
        // The z of the cross product of two edges, positive when the triangle faces +z. The
        // mirrored one passes only if its index order was swapped to make up for the mirror.
        const double z =
            double(b[0] - a[0]) * double(c[1] - a[1]) - double(b[1] - a[1]) * double(c[0] - a[0]);
        EXPECT_GT(z, 0.0) << "triangle " << t << " turned round by the mirror";
    }
}

TEST(ThreeMf, BudgetAndBrokenPackagesFailWithAReason) {
    const std::vector<uint8_t> package = twoPlacedTriangles();
    ImportedMesh m;
    std::string error;
    ImportOptions options;
    // The package stores one triangle but places it twice, so a limit of 1 is passed only when
    // placed copies are counted.
    options.max_triangles = 1;
    EXPECT_FALSE(importMeshFromMemory(package.data(), package.size(), "3mf", &m, &error, options));
    EXPECT_NE(error.find("--max-triangles"), std::string::npos) << error;
    EXPECT_TRUE(m.indices.empty());

    // A zip archive keeps its directory at the end, so the first half has lost it.
    const std::vector<uint8_t> cut(package.begin(), package.begin() + long(package.size() / 2));
    const std::string not_zip = "solid nothing\nendsolid\n";
    for (const auto& [what, data, size] :
         {std::tuple<const char*, const void*, size_t>{"cut short", cut.data(), cut.size()},
          {"not a package", not_zip.data(), not_zip.size()}}) {
        SCOPED_TRACE(what);
        // The string still holds the previous failure's message, which would satisfy the check
        // below by itself.
        error.clear();
        EXPECT_FALSE(importMeshFromMemory(data, size, "3mf", &m, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace mellarin
