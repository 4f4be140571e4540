/*
 * Checks how a mesh is turned, centred and scaled, and how the up axis is picked. The mesh tests
 * build an ImportedMesh, let orientAndNormalise rewrite it in place and read the same vertex slots
 * afterwards. The last test needs no mesh, only format and axis names.
 */
#include "meshprep/model_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

TEST(ModelTransform, EachUpAxisEndsUpAsPlusY) {
    const struct {
        UpAxis axis;
        float marker[3];  // a vertex sticking out along the axis
    } cases[] = {{UpAxis::kPosX, {1, 0, 0}}, {UpAxis::kNegX, {-1, 0, 0}},
                 {UpAxis::kPosY, {0, 1, 0}}, {UpAxis::kNegY, {0, -1, 0}},
                 {UpAxis::kPosZ, {0, 0, 1}}, {UpAxis::kNegZ, {0, 0, -1}}};
    for (const auto& c : cases) {
        ImportedMesh m;
        // Symmetric around the origin, plus the marker twice as far out and its normal.
        m.positions = {-1, -1, -1, 1, 1, 1, 2 * c.marker[0], 2 * c.marker[1], 2 * c.marker[2]};
        m.normals = {0, 0, 0, 0, 0, 0, c.marker[0], c.marker[1], c.marker[2]};
        m.indices = {0, 1, 2};
        orientAndNormalise(&m, c.axis);
        // Index 7 is the y of the third vertex, the marker; a flipped sign would leave it
        // negative.
        EXPECT_GT(m.positions[7], 0.5f) << int(c.axis);
        EXPECT_NEAR(m.normals[6], 0.0f, 1e-7) << int(c.axis);
        // The normal must turn with the positions yet keep length 1, untouched by the centring and
        // scaling.
        EXPECT_FLOAT_EQ(m.normals[7], 1.0f) << int(c.axis);
        EXPECT_NEAR(m.normals[8], 0.0f, 1e-7) << int(c.axis);
    }
}

TEST(ModelTransform, CentresAndScalesToRadiusOne) {
    ImportedMesh m = sharedCube();
    for (size_t i = 0; i < m.positions.size(); ++i) {
        // Every third float is an x, so x spans 500 to 1500 while y and z span -520 to 480.
        m.positions[i] = m.positions[i] * 500.0f + (i % 3 == 0 ? 1000.0f : -20.0f);
    }
    orientAndNormalise(&m, UpAxis::kPosY);
    double radius = 0.0;
    for (size_t v = 0; v < 8; ++v) {
        const float* p = &m.positions[3 * v];
        radius = std::fmax(radius, std::sqrt(norm2(p)));
        // A cube corner at distance 1 from the centre has coordinates of size 1/sqrt(3), about
        // 0.577.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(p[i]), 1.0 / std::sqrt(3.0), 1e-6);
    }
    EXPECT_NEAR(radius, 1.0, 1e-6);
}

TEST(ModelTransform, AutoAxisFollowsTheFormat) {
    EXPECT_EQ(resolveUpAxis(UpAxis::kAuto, "stl"), UpAxis::kPosZ);
    EXPECT_EQ(resolveUpAxis(UpAxis::kAuto, "3mf"), UpAxis::kPosZ);
    EXPECT_EQ(resolveUpAxis(UpAxis::kAuto, "amf"), UpAxis::kPosZ);
    EXPECT_EQ(resolveUpAxis(UpAxis::kAuto, "obj"), UpAxis::kPosY);
    EXPECT_EQ(resolveUpAxis(UpAxis::kAuto, "glb"), UpAxis::kPosY);
    // An explicit axis wins over the format's default.
    EXPECT_EQ(resolveUpAxis(UpAxis::kNegX, "stl"), UpAxis::kNegX);
    UpAxis axis;
    EXPECT_TRUE(upAxisFromName("-z", &axis));
    EXPECT_EQ(axis, UpAxis::kNegZ);
    EXPECT_FALSE(upAxisFromName("w", &axis));
}

}  // namespace
}  // namespace mellarin
