#include "meshprep/normals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

// For every corner, its normal dotted with the outward direction of its cube face.
double minFaceAlignment(const ImportedMesh& m) {
    double worst = 2.0;
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        const uint32_t* tri = &m.indices[3 * t];
        double centre[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i)
                centre[i] += double(m.positions[3 * tri[k] + size_t(i)]) / 3.0;
        }
        // The dominant axis of a face's centre is its outward direction.
        int axis = 0;
        for (int i = 1; i < 3; ++i) {
            if (std::fabs(centre[i]) > std::fabs(centre[axis])) axis = i;
        }
        for (int k = 0; k < 3; ++k) {
            const float* n = &m.normals[3 * tri[k]];
            worst = std::fmin(worst, double(n[axis]) * (centre[axis] > 0 ? 1.0 : -1.0));
        }
    }
    return worst;
}

TEST(Normals, AutoKeepsTheCubesEdgesHard) {
    ImportedMesh m = sharedCube();
    ASSERT_TRUE(assignNormals(&m, NormalMode::kAuto, 40.0, nullptr));
    EXPECT_EQ(m.vertexCount(), 24u);  // every corner splits into its three faces
    EXPECT_EQ(m.triangleCount(), 12u);
    EXPECT_FLOAT_EQ(float(minFaceAlignment(m)), 1.0f);
}

TEST(Normals, FlatMatchesAutoOnACubeAndSmoothRoundsIt) {
    ImportedMesh flat = sharedCube();
    ASSERT_TRUE(assignNormals(&flat, NormalMode::kFlat, 40.0, nullptr));
    EXPECT_EQ(flat.vertexCount(), 24u);
    EXPECT_FLOAT_EQ(float(minFaceAlignment(flat)), 1.0f);

    ImportedMesh smooth = sharedCube();
    ASSERT_TRUE(assignNormals(&smooth, NormalMode::kSmooth, 40.0, nullptr));
    EXPECT_EQ(smooth.vertexCount(), 8u);
    for (size_t v = 0; v < 8; ++v) {
        const float* n = &smooth.normals[3 * v];
        const float* p = &smooth.positions[3 * v];
        const double len = std::sqrt(norm2(n));
        EXPECT_NEAR(len, 1.0, 1e-6);
        for (int i = 0; i < 3; ++i) EXPECT_GT(double(n[i]) * double(p[i]), 0.3);  // points outwards
    }
    // A crease angle above 90 degrees joins the cube's faces as smooth does.
    ImportedMesh wide = sharedCube();
    ASSERT_TRUE(assignNormals(&wide, NormalMode::kAuto, 100.0, nullptr));
    EXPECT_EQ(wide.vertexCount(), 8u);
}

TEST(Normals, FileNormalsAreKeptAndMissingOnesFilled) {
    ImportedMesh m = sharedCube();
    std::string error;
    EXPECT_FALSE(assignNormals(&m, NormalMode::kFile, 40.0, &error));
    EXPECT_NE(error.find("no normals"), std::string::npos);

    // Every vertex given a (deliberately odd) normal: auto and file keep the mesh as it is.
    for (size_t v = 0; v < 8; ++v) m.normals[3 * v + 1] = 1.0f;
    m.has_file_normals = true;
    ImportedMesh kept = m;
    ASSERT_TRUE(assignNormals(&kept, NormalMode::kAuto, 40.0, nullptr));
    EXPECT_EQ(kept.normals, m.normals);
    EXPECT_EQ(kept.indices, m.indices);

    // One vertex without: it alone gets computed normals (split by face), the rest stay.
    m.normals[1] = 0.0f;
    ImportedMesh filled = m;
    ASSERT_TRUE(assignNormals(&filled, NormalMode::kFile, 40.0, nullptr));
    size_t up = 0;
    for (size_t v = 0; v < filled.vertexCount(); ++v) up += filled.normals[3 * v + 1] == 1.0f;
    EXPECT_EQ(up, 7u);
    EXPECT_EQ(filled.vertexCount(), 7u + 3u);
}

TEST(Normals, ColoursSurviveTheSplit) {
    ImportedMesh m = sharedCube();
    m.colors[3 * 7 + 0] = 0.25f;
    m.has_color[7] = 1;
    ASSERT_TRUE(assignNormals(&m, NormalMode::kFlat, 40.0, nullptr));
    size_t coloured = 0;
    for (size_t v = 0; v < m.vertexCount(); ++v) {
        if (m.has_color[v]) {
            ++coloured;
            EXPECT_EQ(m.colors[3 * v], 0.25f);
            EXPECT_EQ(m.positions[3 * v], 1.0f);
        }
    }
    EXPECT_EQ(coloured, 3u);  // corner 7 on its three faces
}

TEST(Normals, ModeNames) {
    NormalMode mode;
    EXPECT_TRUE(normalModeFromName("flat", &mode));
    EXPECT_EQ(mode, NormalMode::kFlat);
    EXPECT_FALSE(normalModeFromName("Flat", &mode));
}

}  // namespace
}  // namespace mellarin
