/*
 * Checks how the key and fill lights are placed for a camera, and how the fill, which the
 * library's shading has no term for, is folded into the vertex colours. libraryShades models that
 * shading, so the tests can compare its result with the wanted sum of ambient, fill and key
 * without rendering.
 */
#include "meshprep/lighting.h"

#include <gtest/gtest.h>

#include <cmath>

#include "meshprep/framing.h"
#include "meshprep/normals.h"
#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

FramedCamera isoCamera() {
    const ImportedMesh cube = sharedCube();
    return frameCamera(cube.positions.data(), cube.positions.size(), cube.indices.data(),
                       cube.indices.size(), ViewAngles{}, 256, 256);
}

TEST(Lighting, TheKeyReachesEveryFaceOfABoxSeenFromThreeQuartersTheFillTheOtherSide) {
    const SceneLights lights = lightsForCamera(isoCamera());
    const double top[3] = {0, 1, 0}, right[3] = {1, 0, 0}, left[3] = {0, 0, 1};
    // Both lights must be unit vectors, as the dot products below are read as cosines: above 0.3
    // means within about 72 degrees of the face normal.
    EXPECT_NEAR(dot3(lights.key, lights.key), 1.0, 1e-12);
    EXPECT_NEAR(dot3(lights.fill, lights.fill), 1.0, 1e-12);
    // The top brightest, then the right; the left is the fill's.
    EXPECT_GT(dot3(lights.key, top), dot3(lights.key, right));
    EXPECT_GT(dot3(lights.key, right), 0.3);
    EXPECT_GT(dot3(lights.fill, left), 0.7);
    EXPECT_LT(dot3(lights.fill, right), 0.0);
}

// The shade the library computes for a vertex colour c and a unit normal n, unshadowed and in
// shadow, as the program sets it up.
struct Shades {
    double lit, shadowed;
};
// Shadow removes the diffuse term only. With c 0.8, library ambient 0.4, diffuse 0.6 and a key
// cosine of 0.5, lit is 0.8 * 0.7 = 0.56 and shadowed 0.8 * 0.4 = 0.32.
Shades libraryShades(float c, const double n[3], const SceneLights& l, const LightLevels& lv) {
    const double key = std::fmax(0.0, dot3(n, l.key));
    const double lit = std::fmin(1.0, libraryAmbient(lv) + lv.diffuse * key);
    const double shadowed = std::fmin(1.0, libraryAmbient(lv));
    return {double(c) * lit, double(c) * shadowed};
}

TEST(Lighting, FoldedFillGivesTheWantedShadeAndKeepsShadowsDarker) {
    const FramedCamera camera = isoCamera();
    const SceneLights lights = lightsForCamera(camera);
    double towards_eye[3];
    for (size_t i = 0; i < 3; ++i) towards_eye[i] = camera.eye[i] - camera.target[i];
    const LightLevels levels;  // the program's defaults
    ImportedMesh cube = sharedCube();
    ASSERT_TRUE(assignNormals(&cube, NormalMode::kFlat, 40.0, nullptr));
    const float base[3] = {0.8f, 0.76f, 0.7f};
    const std::vector<float> colors = litVertexColors(cube, base, lights, levels);
    ASSERT_EQ(colors.size(), cube.colors.size());
    for (size_t v = 0; v < cube.vertexCount(); ++v) {
        double n[3] = {double(cube.normals[3 * v]), double(cube.normals[3 * v + 1]),
                       double(cube.normals[3 * v + 2])};
        // The shade with both lights, clamped to 1 as a whole; a light behind the face adds
        // nothing rather than darkening it.
        const double wanted =
            std::fmin(1.0, levels.ambient + levels.fill * std::fmax(0.0, dot3(n, lights.fill)) +
                               levels.diffuse * std::fmax(0.0, dot3(n, lights.key)));
        // Red alone is followed here, so the 0.8 in the lit checks is the base colour's red.
        const Shades s = libraryShades(colors[3 * v], n, lights, levels);
        EXPECT_NEAR(s.lit, 0.8 * wanted, 1e-6) << v;
        EXPECT_LE(colors[3 * v], 0.8f);
        // Only the sign matters, so towards_eye need not be normalized.
        if (dot3(n, towards_eye) <= 0.0) continue;  // a face the camera cannot see
        // Each visible face is well above bare ambient; those the key reaches well are darker
        // in its shadow.
        EXPECT_GT(s.lit, 0.8 * levels.ambient * 1.5) << v;
        if (dot3(n, lights.key) > 0.3) {
            // This 0.8 is a ratio: shadow must take away more than a fifth of the lit shade.
            EXPECT_LT(s.shadowed, 0.8 * s.lit) << v;
        }
    }
}

TEST(Lighting, WithoutFillTheColoursAreHandedOverUnchanged) {
    ImportedMesh cube = sharedCube();
    ASSERT_TRUE(assignNormals(&cube, NormalMode::kFlat, 40.0, nullptr));
    // Only vertex 0 gets a colour of its own, so both sources are covered: its own colour there,
    // base elsewhere.
    cube.has_color[0] = 1;
    cube.colors[0] = 0.25f, cube.colors[1] = 0.5f, cube.colors[2] = 0.75f;
    LightLevels levels;
    levels.fill = 0.0;
    const float base[3] = {0.1f, 0.2f, 0.3f};
    const std::vector<float> colors =
        litVertexColors(cube, base, lightsForCamera(isoCamera()), levels);
    for (size_t v = 0; v < cube.vertexCount(); ++v) {
        for (size_t c = 0; c < 3; ++c) {
            // Compared exactly, since without fill no scaling may touch the colours, not even by
            // rounding.
            EXPECT_EQ(colors[3 * v + c], cube.has_color[v] ? cube.colors[3 * v + c] : base[c]);
        }
    }
}

}  // namespace
}  // namespace mellarin
