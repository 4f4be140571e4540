#include "mellarin-render/mesh_render.h"

#include <gtest/gtest.h>

#include "mellarin-render/supersample.h"
#include "meshprep/library_limits.h"
#include "meshprep/tests/mesh_fixtures.h"

namespace mellarin {
namespace {

// A square facing +z, covering the middle of the picture from the front.
ImportedMesh square() {
    ImportedMesh m;
    m.positions = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.colors.assign(12, 0.0f);
    m.has_color.assign(4, 0);
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

TEST(MeshRender, TransparentMaskFindsHitsThatLookLikeTheBackground) {
    RenderSettings s;
    s.width = s.height = 24;
    s.ssaa = 1;
    s.view = {0, 0};
    s.color = s.background = {0.4, 0.4, 0.4};
    s.ambient = 1.0;  // full shade everywhere: a hit is exactly the background's colour
    s.shadows = false;
    s.transparent = true;
    RenderOutcome out;
    std::string error;
    ASSERT_TRUE(renderPreparedMesh(square(), s, &out, &error)) << error;
    ASSERT_EQ(out.image.width, 24);
    ASSERT_TRUE(out.image.has_alpha);
    size_t opaque = 0;
    for (size_t i = 0; i < out.image.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out.image.rgba[i + size_t(c)], 102) << i;
        const uint8_t a = out.image.rgba[i + 3];
        ASSERT_TRUE(a == 0 || a == 255);
        opaque += a == 255;
    }
    EXPECT_GT(opaque, 0u);
    EXPECT_EQ(opaque, size_t(out.stats.hit_pixels));
    auto alphaAt = [&](int x, int y) { return out.image.rgba[size_t(4 * (y * 24 + x) + 3)]; };
    EXPECT_EQ(alphaAt(12, 12), 255);
    EXPECT_EQ(alphaAt(0, 0), 0);
    EXPECT_EQ(alphaAt(23, 23), 0);

    // The same picture without --transparent is one flat colour: colours alone cannot tell.
    s.transparent = false;
    ASSERT_TRUE(renderPreparedMesh(square(), s, &out, &error)) << error;
    EXPECT_FALSE(out.image.has_alpha);
    for (size_t i = 0; i < out.image.rgba.size(); i += 4) ASSERT_EQ(out.image.rgba[i + 3], 255);
}

TEST(MeshRender, SupersampledRenderAveragesDown) {
    RenderSettings s;
    s.width = s.height = 8;
    s.ssaa = 3;
    s.view = {0, 0};
    s.shadows = false;
    RenderOutcome out;
    std::string error;
    ASSERT_TRUE(renderPreparedMesh(square(), s, &out, &error)) << error;
    EXPECT_EQ(out.render_width, 24);
    EXPECT_EQ(out.image.width, 8);
    EXPECT_EQ(out.image.rgba.size(), 8u * 8u * 4u);
}

TEST(Supersample, OpaqueAndCoverageWeightedMeans) {
    Image big;
    big.width = big.height = 2;
    big.has_alpha = false;
    big.rgba = {0, 0, 0, 255, 255, 255, 255, 255, 10, 20, 30, 255, 11, 21, 31, 255};
    Image small = downsample(big, 2);
    ASSERT_EQ(small.rgba.size(), 4u);
    EXPECT_EQ(small.rgba[0], 69);  // (0 + 255 + 10 + 11 + 2) / 4
    EXPECT_EQ(small.rgba[3], 255);

    // Two covered samples of colour 200 and two misses: alpha half, colour not darkened.
    big.has_alpha = true;
    big.rgba = {200, 0, 0, 255, 7, 7, 7, 0, 200, 0, 0, 255, 7, 7, 7, 0};
    small = downsample(big, 2);
    EXPECT_EQ(small.rgba[0], 200);
    EXPECT_EQ(small.rgba[3], 128);
    big.rgba = {7, 8, 9, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0};
    small = downsample(big, 2);
    EXPECT_EQ(small.rgba[3], 0);
    EXPECT_EQ(small.rgba[0], 7);

    uint8_t mask[8] = {255, 255, 255, 255, 0, 0, 0, 255};
    uint8_t rgba[8] = {1, 2, 3, 255, 1, 2, 3, 255};
    applyCoverageMask(mask, rgba, 2, 1);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[7], 0);
}

TEST(Limits, ImageAndMeshSizes) {
    RenderSettings s;
    std::string error;
    s.ssaa = 1;
    s.width = s.height = 23170;  // 23170^2 * 4 < 2^31
    EXPECT_TRUE(checkImageSize(s, &error));
    s.width = s.height = 23171;
    EXPECT_FALSE(checkImageSize(s, &error));
    EXPECT_NE(error.find("23171x23171"), std::string::npos) << error;
    s.width = s.height = 23170;
    s.ssaa = 2;
    EXPECT_FALSE(checkImageSize(s, &error));
    s.width = 2147483647;
    s.height = 1;
    s.ssaa = 8;
    EXPECT_FALSE(checkImageSize(s, &error));

    EXPECT_TRUE(meshFitsLibrary(kMaxVertices, kMaxTriangles));
    EXPECT_FALSE(meshFitsLibrary(kMaxVertices + 1, 1));
    EXPECT_FALSE(meshFitsLibrary(3, kMaxTriangles + 1));
    EXPECT_EQ(kMaxVertices * 3, 2147483646u);
}

TEST(MeshRender, PrepareRejectsAnEmptyMesh) {
    ImportedMesh empty;
    RenderSettings s;
    std::string error;
    EXPECT_FALSE(prepareMesh(&empty, s, "obj", &error));
    EXPECT_NE(error.find("no triangles"), std::string::npos);
    ImportedMesh cube = sharedCube();
    ASSERT_TRUE(prepareMesh(&cube, s, "obj", &error)) << error;
    for (size_t v = 0; v < cube.vertexCount(); ++v) {
        const float* n = &cube.normals[3 * v];
        EXPECT_NEAR(norm2(n), 1.0, 1e-6);
    }
}

}  // namespace
}  // namespace mellarin
