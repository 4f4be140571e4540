#include "meshprep/normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

// Forty triangles around one apex, twenty in the plane z = 0 facing +z and twenty in y = 0
// facing -y, each with rim corners of its own: more corners around the apex than are told
// apart one by one.
ImportedMesh bookOfTriangles() {
    ImportedMesh m;
    m.positions = {0, 0, 0};
    for (int i = 0; i < 40; ++i) {
        const float a = float(i % 20 + 1);
        const float rim[2][3] = {{a, 1, 0}, {a, 2, 0}};
        for (const auto& p : rim) {
            if (i < 20) {
                m.positions.insert(m.positions.end(), {p[0], p[1], p[2]});
            } else {
                m.positions.insert(m.positions.end(), {p[0], p[2], p[1]});
            }
        }
        const uint32_t first = uint32_t(1 + 2 * i);
        m.indices.insert(m.indices.end(), {0, first, first + 1});
    }
    m.normals.assign(m.positions.size(), 0.f);
    m.colors.assign(m.positions.size(), 0.f);
    m.has_color.assign(m.vertexCount(), 0);
    return m;
}

TEST(Normals, ManyFacesAroundAVertexSplitAsFewDo) {
    struct Case {
        NormalMode mode;
        size_t apex_vertices;  // the apex once per distinct normal
    };
    for (const Case& c :
         {Case{NormalMode::kFlat, 2}, Case{NormalMode::kAuto, 2}, Case{NormalMode::kSmooth, 1}}) {
        for (const unsigned threads : {1u, 3u}) {
            ImportedMesh m = bookOfTriangles();
            ASSERT_TRUE(assignNormals(&m, c.mode, 40.0, groupPositions(m), threads, nullptr));
            EXPECT_EQ(m.vertexCount(), 80u + c.apex_vertices) << int(c.mode);
            EXPECT_EQ(m.indices[0], 0u);  // numbered in the order of first use
            for (size_t t = 0; t < 40; ++t) {
                const float* n = &m.normals[3 * m.indices[3 * t]];
                const float expected[3] = {0, t < 20 ? 0.0f : -1.0f, t < 20 ? 1.0f : 0.0f};
                if (c.mode == NormalMode::kSmooth) {
                    EXPECT_NEAR(n[1], -n[2], 1e-6) << t;  // halfway between the two planes
                } else {
                    for (int i = 0; i < 3; ++i) EXPECT_EQ(n[i], expected[i]) << t;
                }
            }
        }
    }
}

// A rippled height field of 200 x 200 quads, creased where the ripple turns sharply: more
// positions than one thread of the parallel passes takes, and vertices that split.
ImportedMesh rippledField() {
    ImportedMesh m;
    constexpr int kSide = 200;
    for (int i = 0; i <= kSide; ++i) {
        for (int j = 0; j <= kSide; ++j) {
            const float h = float(((i * 7 + j * 3) % 11) / 5) * 0.6f + float(std::sin(0.3 * j));
            m.positions.insert(m.positions.end(), {float(i) * 0.5f, float(j) * 0.5f, h});
        }
    }
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const uint32_t a = uint32_t(i * (kSide + 1) + j), b = a + 1, c = a + kSide + 1;
            m.indices.insert(m.indices.end(), {a, c, b, b, c, c + 1});
        }
    }
    m.normals.assign(m.positions.size(), 0.f);
    m.colors.assign(m.positions.size(), 0.f);
    m.has_color.assign(m.vertexCount(), 0);
    return m;
}

TEST(Normals, ThreadsAndKnownDistinctPositionsChangeNoBit) {
    // The reference: one thread, groups from the weld table.
    for (const NormalMode mode : {NormalMode::kAuto, NormalMode::kFlat, NormalMode::kSmooth}) {
        ImportedMesh one = rippledField();
        ASSERT_TRUE(assignNormals(&one, mode, 40.0, nullptr));
        if (mode != NormalMode::kSmooth) {
            ASSERT_GT(one.vertexCount(), 201u * 201u);  // some vertices split at the creases
        }
        ImportedMesh many = rippledField();
        many.positions_distinct = true;  // each vertex its own group, without a table
        ASSERT_TRUE(assignNormals(&many, mode, 40.0, groupPositions(many), 7, nullptr));
        EXPECT_EQ(many.indices, one.indices) << int(mode);
        EXPECT_EQ(many.positions, one.positions) << int(mode);
        EXPECT_EQ(0, std::memcmp(many.normals.data(), one.normals.data(),
                                 one.normals.size() * sizeof(float)))
            << int(mode);
    }
}

TEST(Normals, ModeNames) {
    NormalMode mode;
    EXPECT_TRUE(normalModeFromName("flat", &mode));
    EXPECT_EQ(mode, NormalMode::kFlat);
    EXPECT_FALSE(normalModeFromName("Flat", &mode));
}

}  // namespace
}  // namespace mellarin
