#include "meshprep/surface_orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "meshprep/normals.h"
#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

// The cube with its own outward face normals, one vertex per corner of each face.
ImportedMesh flatCube() {
    ImportedMesh m = sharedCube();
    EXPECT_TRUE(assignNormals(&m, NormalMode::kFlat, 40.0, nullptr));
    return m;
}

void reverseWinding(ImportedMesh* m) {
    for (size_t t = 0; t < m->triangleCount(); ++t) {
        std::swap(m->indices[3 * t + 1], m->indices[3 * t + 2]);
    }
}

// Each triangle's corner normals, dotted with the triangle's outward direction from the cube's
// centre (the sign of its centroid's dominant axis). +1 everywhere for an outward cube.
double worstOutward(const ImportedMesh& m) {
    double worst = 2.0;
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        double c[3] = {0, 0, 0};
        for (size_t k = 0; k < 3; ++k) {
            for (size_t i = 0; i < 3; ++i)
                c[i] += double(m.positions[3 * m.indices[3 * t + k] + i]);
        }
        size_t axis = 0;
        for (size_t i = 1; i < 3; ++i) {
            if (std::fabs(c[i]) > std::fabs(c[axis])) axis = i;
        }
        for (size_t k = 0; k < 3; ++k) {
            const double n = double(m.normals[3 * m.indices[3 * t + k] + axis]);
            worst = std::fmin(worst, c[axis] > 0 ? n : -n);
        }
    }
    return worst;
}

TEST(SurfaceOrientation, NormalsAgainstTheWindingAreReversedOthersKept) {
    ImportedMesh m = flatCube();
    // Reverse the normals of the first four triangles' vertices only (two faces).
    std::vector<uint32_t> first(m.indices.begin(), m.indices.begin() + 12);
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    ASSERT_EQ(first.size(), 8u);
    for (uint32_t v : first) {
        for (size_t c = 0; c < 3; ++c) m.normals[3 * v + c] = -m.normals[3 * v + c];
    }
    EXPECT_LT(worstOutward(m), 0.0);
    EXPECT_EQ(orientNormalsToWinding(&m), 8u);  // two faces of four corners
    EXPECT_DOUBLE_EQ(worstOutward(m), 1.0);
    EXPECT_EQ(orientNormalsToWinding(&m), 0u);
}

TEST(SurfaceOrientation, ClosedPartsWoundInwardsAreTurnedOpenOnesAndOutwardOnesKept) {
    // Inward cube: turned, normals and winding together.
    ImportedMesh inward = flatCube();
    reverseWinding(&inward);
    for (float& n : inward.normals) n = -n;
    EXPECT_EQ(turnClosedPartsOutwards(&inward), 1u);
    EXPECT_DOUBLE_EQ(worstOutward(inward), 1.0);
    EXPECT_EQ(inward.indices, flatCube().indices);

    // Outward cube: nothing to do.
    ImportedMesh outward = flatCube();
    EXPECT_EQ(turnClosedPartsOutwards(&outward), 0u);
    EXPECT_EQ(outward.indices, flatCube().indices);

    // An inward cube with one face missing is open: its volume says nothing, so it is kept.
    ImportedMesh open = sharedCube();
    reverseWinding(&open);
    open.indices.resize(open.indices.size() - 6);
    const std::vector<uint32_t> before = open.indices;
    EXPECT_EQ(turnClosedPartsOutwards(&open), 0u);
    EXPECT_EQ(open.indices, before);

    // Two parts, one of each: only the inward one turns.
    ImportedMesh two = sharedCube();
    ImportedMesh second = sharedCube();
    reverseWinding(&second);
    for (size_t i = 0; i < second.positions.size(); i += 3) second.positions[i] += 5.0f;
    const uint32_t base = uint32_t(two.vertexCount());
    two.positions.insert(two.positions.end(), second.positions.begin(), second.positions.end());
    two.normals.insert(two.normals.end(), second.normals.begin(), second.normals.end());
    two.colors.insert(two.colors.end(), second.colors.begin(), second.colors.end());
    two.has_color.insert(two.has_color.end(), second.has_color.begin(), second.has_color.end());
    for (uint32_t v : second.indices) two.indices.push_back(v + base);
    EXPECT_EQ(turnClosedPartsOutwards(&two), 1u);
    for (size_t i = 0; i < 36; ++i) EXPECT_EQ(two.indices[i], sharedCube().indices[i]);
    for (size_t i = 0; i < 36; ++i) EXPECT_EQ(two.indices[36 + i], sharedCube().indices[i] + base);
}

TEST(SurfaceOrientation, BackFacesGetNormalsTowardsTheCameraSharedVerticesAreDuplicated) {
    // Two triangles of one sheet folded along a shared edge (vertices 1 and 2): the first faces
    // +z, the second is wound to face -z. Seen from +z, the second is seen from behind.
    ImportedMesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
    m.indices = {0, 1, 2, 1, 2, 3};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, -1};
    m.colors.assign(12, 0.5f);
    m.has_color = {1, 1, 1, 1};
    m.positions_distinct = true;
    const double eye[3] = {0.3, 0.3, 5.0};
    EXPECT_EQ(faceTowardsCamera(&m, eye), 2u);  // vertices 1 and 2 serve both faces
    ASSERT_EQ(m.vertexCount(), 6u);
    // The twins share their originals' positions, and the passes grouping by position see it.
    EXPECT_FALSE(m.positions_distinct);
    EXPECT_EQ(groupPositions(m).count, 4u);
    EXPECT_EQ(m.indices[0], 0u);
    EXPECT_EQ(m.indices[1], 1u);
    EXPECT_EQ(m.indices[2], 2u);
    // The back triangle uses twins of 1 and 2 (same place and colour, reversed normal) and
    // its own vertex 3.
    const uint32_t original[3] = {1, 2, 3};
    for (size_t k = 0; k < 2; ++k) {
        const uint32_t v = m.indices[3 + k];
        ASSERT_GE(v, 4u);
        EXPECT_EQ(m.normals[3 * v + 2], -1.0f);
        EXPECT_EQ(m.has_color[v], 1);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(m.positions[3 * v + c], m.positions[3 * original[k] + c]);
            EXPECT_EQ(m.colors[3 * v + c], 0.5f);
        }
    }
    EXPECT_EQ(m.indices[5], 3u);
    EXPECT_EQ(m.normals[3 * 3 + 2], 1.0f);  // vertex 3 only served the back face: reversed
    EXPECT_EQ(m.normals[3 * 1 + 2], 1.0f);  // the originals keep theirs
    // Seen from the other side, the first triangle is the back one.
    ImportedMesh again = m;
    const double below[3] = {0.3, 0.3, -5.0};
    faceTowardsCamera(&again, below);
    EXPECT_EQ(again.normals[3 * again.indices[0] + 2], -1.0f);
}

TEST(SurfaceOrientation, ClosedOutwardMeshSeenFromOutsideGainsNoVertexWhereNoFaceIsBehind) {
    ImportedMesh m = flatCube();
    const double straight_on[3] = {0.0, 0.0, 10.0};
    const size_t before = m.vertexCount();
    // Only the +z face faces the eye; the sides and the back face away from it, but share no
    // vertex with the front (flat normals split every corner), so nothing is duplicated.
    EXPECT_EQ(faceTowardsCamera(&m, straight_on), 0u);
    EXPECT_EQ(m.vertexCount(), before);
}

}  // namespace
}  // namespace mellarin
