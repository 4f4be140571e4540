/*
 * Runs the whole preparation through prepareForPictures and checks what callers depend on: the
 * result code, the geometry it leaves behind and its independence of the thread count. The meshes
 * are changed in place, so each case starts from a new cube or from a copy taken beforehand. The
 * geometry and thread tests share one builder, whose cube comes first in the index list, so its
 * triangles can still be found after vertices are renumbered.
 */
#include "meshprep/mesh_preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

// A bumpy open sheet of n x n squares in the file's x-z plane with a closed cube below it, the
// cube wound inwards: every step of the preparation has something to do.
ImportedMesh sheetAndInwardCube(int n) {
    ImportedMesh m = sharedCube();
    // Swapping two corners of a triangle reverses its winding. This has to run before the sheet is
    // appended, or the sheet would be turned as well.
    for (size_t t = 0; t < m.indices.size(); t += 3) std::swap(m.indices[t + 1], m.indices[t + 2]);
    const uint32_t base = uint32_t(m.vertexCount());
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / float(n) * 4.0f - 2.0f,
                        z = float(j) / float(n) * 4.0f - 2.0f;
            m.positions.insert(m.positions.end(), {x, 2.0f + 0.3f * std::sin(3.0f * x + z), z});
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const uint32_t a = base + uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1),
                           d = c + 1;
            // Both triangles wind to face +y. With n = 8 and base = 8, the first square has a = 8,
            // b = 9, c = 17, d = 18.
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    }
    m.normals.assign(m.positions.size(), 0.0f);
    m.colors.assign(m.positions.size(), 0.5f);
    m.has_color.assign(m.vertexCount(), 0);
    return m;
}

TEST(MeshPreparation, OutcomesAsCodes) {
    struct Case {
        const char* name;
        bool empty;
        NormalMode normals;
        PreparationResult expected;
    };
    for (const Case& c :
         {Case{"no triangles", true, NormalMode::kAuto, PreparationResult::kNoTriangles},
          Case{"file normals asked, none there", false, NormalMode::kFile,
               PreparationResult::kNoFileNormals},
          Case{"prepared", false, NormalMode::kAuto, PreparationResult::kPrepared}}) {
        ImportedMesh m = sharedCube();
        if (c.empty) m.indices.clear();
        PreparationSettings s;
        s.normals = c.normals;
        EXPECT_EQ(prepareForPictures(&m, s, "obj"), c.expected) << c.name;
    }
}

TEST(MeshPreparation, TurnsScalesAndGivesOutwardNormals) {
    ImportedMesh m = sheetAndInwardCube(8);
    UpAxis up = UpAxis::kAuto;
    ASSERT_EQ(prepareForPictures(&m, PreparationSettings(), "stl", &up),
              PreparationResult::kPrepared);
    // The caller passes kAuto in and must get back the axis that was actually chosen.
    EXPECT_NE(up, UpAxis::kAuto);
    double farthest = 0.0;
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        farthest = std::fmax(farthest, norm2(&m.positions[3 * v]));
        EXPECT_NEAR(norm2(&m.normals[3 * v]), 1.0, 1e-6) << v;
    }
    EXPECT_NEAR(farthest, 1.0, 1e-6);
    // The cube (the first twelve triangles) now faces out: each corner's normal points away
    // from the cube's centre, the mean of its corners.
    double centre[3] = {0, 0, 0};
    // Twelve triangles of three corners make 36. Corners on a face's diagonal count twice, but
    // that diagonal's midpoint is the face's centre, so the mean is still the cube's centre.
    for (size_t c = 0; c < 36; ++c) {
        for (size_t k = 0; k < 3; ++k) {
            centre[k] += double(m.positions[3 * size_t(m.indices[c]) + k]) / 36.0;
        }
    }
    for (size_t c = 0; c < 36; ++c) {
        const float* p = &m.positions[3 * size_t(m.indices[c])];
        const float* n = &m.normals[3 * size_t(m.indices[c])];
        double out = 0.0;
        for (size_t k = 0; k < 3; ++k) out += (double(p[k]) - centre[k]) * double(n[k]);
        EXPECT_GT(out, 0.0) << "corner " << c;
    }
}

// The WebAssembly module prepares on one thread; the program on many.
TEST(MeshPreparation, ThreadsChangeNoBit) {
    // 301 x 301 sheet vertices plus the cube give the threads a large mesh to share.
    ImportedMesh one = sheetAndInwardCube(300);
    ImportedMesh many = one;
    PreparationSettings s;
    ASSERT_EQ(prepareForPictures(&one, s, "obj"), PreparationResult::kPrepared);
    s.threads = 7;
    ASSERT_EQ(prepareForPictures(&many, s, "obj"), PreparationResult::kPrepared);
    ASSERT_EQ(one.positions.size(), many.positions.size());
    ASSERT_EQ(one.indices, many.indices);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as different.
    // The sizes are asserted first because memcmp reads the same length from both arrays.
    EXPECT_EQ(std::memcmp(one.positions.data(), many.positions.data(), 4 * one.positions.size()),
              0);
    EXPECT_EQ(std::memcmp(one.normals.data(), many.normals.data(), 4 * one.normals.size()), 0);
}

}  // namespace
}  // namespace mellarin
