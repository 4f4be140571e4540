#include "mellarin-render/mesh_render.h"

#include <gtest/gtest.h>

#include "mellarin-render/options.h"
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

// Coverage must be exact whatever colour the hits have: one that equals the background, and one
// that equals the key colour the single transparent render tells misses by (then the mask
// render has to settle it).
TEST(MeshRender, TransparentCoverageIsExactWhateverTheHitsLookLike) {
    const struct {
        const char* what;
        Vec3d color;
        Vec3d background;
        uint8_t hit_byte[3];
        uint8_t miss_byte[3];
    } kCases[] = {
        {"hits the background's colour",
         {0.4, 0.4, 0.4},
         {0.4, 0.4, 0.4},
         {102, 102, 102},
         {102, 102, 102}},
        {"hits the key colour",
         {kCoverageKey[0] / 255.0, kCoverageKey[1] / 255.0, kCoverageKey[2] / 255.0},
         {0.2, 0.6, 1.0},
         {kCoverageKey[0], kCoverageKey[1], kCoverageKey[2]},
         {51, 153, 255}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        RenderSettings s;
        s.width = s.height = 24;
        s.ssaa = 1;
        s.view = {0, 0};
        s.color = c.color;
        s.background = c.background;
        s.ambient = 1.0;  // full shade everywhere: every hit shows the colour unscaled
        s.shadows = false;
        s.transparent = true;
        RenderOutcome out;
        std::string error;
        ImportedMesh mesh = square();
        ASSERT_TRUE(renderPreparedMesh(&mesh, s, &out, &error)) << error;
        ASSERT_EQ(out.image.width, 24);
        ASSERT_TRUE(out.image.has_alpha);
        size_t opaque = 0;
        for (size_t i = 0; i < out.image.rgba.size(); i += 4) {
            const uint8_t a = out.image.rgba[i + 3];
            ASSERT_TRUE(a == 0 || a == 255);
            const uint8_t* want = a == 255 ? c.hit_byte : c.miss_byte;
            for (size_t ch = 0; ch < 3; ++ch) ASSERT_EQ(out.image.rgba[i + ch], want[ch]) << i;
            opaque += a == 255;
        }
        EXPECT_GT(opaque, 0u);
        EXPECT_EQ(opaque, size_t(out.stats.hit_pixels));
        auto alphaAt = [&](int x, int y) { return out.image.rgba[size_t(4 * (y * 24 + x) + 3)]; };
        EXPECT_EQ(alphaAt(12, 12), 255);
        EXPECT_EQ(alphaAt(0, 0), 0);
        EXPECT_EQ(alphaAt(23, 23), 0);
    }
}

TEST(MeshRender, NothingVisibleFailsUnlessAllowed) {
    RenderSettings s;
    s.width = s.height = 16;
    s.ssaa = 1;
    s.eye = Vec3d{0, 0, -3};  // looking away from the square
    s.target = Vec3d{0, 0, -6};
    RenderOutcome out;
    std::string error;
    ImportedMesh mesh = square();
    EXPECT_FALSE(renderPreparedMesh(&mesh, s, &out, &error));
    EXPECT_NE(error.find("nothing to show"), std::string::npos) << error;
    s.allow_empty = true;
    mesh = square();
    ASSERT_TRUE(renderPreparedMesh(&mesh, s, &out, &error)) << error;
    EXPECT_EQ(out.stats.hit_pixels, 0);
}

TEST(MeshRender, SupersampledRenderAveragesDown) {
    RenderSettings s;
    s.width = s.height = 8;
    s.ssaa = 3;
    s.view = {0, 0};
    s.shadows = false;
    RenderOutcome out;
    std::string error;
    ImportedMesh mesh = square();
    ASSERT_TRUE(renderPreparedMesh(&mesh, s, &out, &error)) << error;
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
    applyCoverageMask(mask, rgba, 2, 1, BackgroundBytes{{9, 8, 7}});
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[0], 1);
    EXPECT_EQ(rgba[7], 0);
    EXPECT_EQ(rgba[4], 9);
    EXPECT_EQ(rgba[6], 7);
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

namespace mellarin {
namespace {

// Sub-pictures average exactly as the large picture they interleave into is downsampled,
// opaque and with alpha.
TEST(Supersample, SubPicturesAverageLikeTheInterleavedLargePicture) {
    const int k = 3, w = 4, h = 2;
    for (bool alpha : {false, true}) {
        std::vector<Image> subs(k * k);
        Image big;
        big.width = w * k;
        big.height = h * k;
        big.has_alpha = alpha;
        big.rgba.assign(size_t(big.width * big.height * 4), 0);
        uint32_t seed = 12345;
        for (int s = 0; s < k * k; ++s) {
            subs[size_t(s)].width = w;
            subs[size_t(s)].height = h;
            subs[size_t(s)].has_alpha = alpha;
            subs[size_t(s)].rgba.resize(size_t(w * h * 4));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        seed = seed * 1664525u + 1013904223u;
                        uint8_t v = uint8_t(seed >> 24);
                        if (c == 3 && alpha) v = (seed >> 20) & 1 ? 255 : 0;
                        if (c == 3 && !alpha) v = 255;
                        subs[size_t(s)].rgba[size_t((y * w + x) * 4 + c)] = v;
                        const int bx = x * k + s % k, by = y * k + s / k;
                        big.rgba[size_t((by * big.width + bx) * 4 + c)] = v;
                    }
                }
            }
        }
        EXPECT_EQ(averageSubPictures(subs, k).rgba, downsample(big, k).rgba) << alpha;
    }
}

// The turned camera puts the centre pixel's ray where the large picture's sample would be.
TEST(Supersample, SubPixelCameraIsTurnedByTheSampleOffset) {
    kel_render_params p{};
    p.width = 100;
    p.height = 50;
    p.eye[2] = 10.0f;  // looking down -z from +z, up +y
    p.up[1] = 1.0f;
    p.fov_degrees = 90.0f;  // half-height tan 45 = 1 at distance 1
    const kel_render_params first = subPixelParams(p, 2, 0, 0);
    const kel_render_params last = subPixelParams(p, 2, 1, 1);
    // A pixel spans 2 / 50 = 0.04 in height and 4 / 100 = 0.04 in width at distance 1, so a
    // quarter pixel is 0.01, or 0.1 at the target 10 away: left and up for the first sample.
    EXPECT_NEAR(first.target[0], -0.1, 1e-6);
    EXPECT_NEAR(first.target[1], 0.1, 1e-6);
    EXPECT_NEAR(last.target[0], 0.1, 1e-6);
    EXPECT_NEAR(last.target[1], -0.1, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first.eye[i], p.eye[i]);
    EXPECT_EQ(first.fov_degrees, p.fov_degrees);
}

}  // namespace
}  // namespace mellarin

namespace mellarin {
namespace {

// A file's picture and figures depend on the file and the options alone: rendered alone (every
// core for its sub-pixel pictures) or in a batch (one core each), the bytes are the same, and
// the vertex count is the same from every side, though facing the camera doubles some
// vertices of the closed cube and how many depends on the view.
TEST(MeshRender, OnePictureAloneOrInABatchAndCountsThatIgnoreTheView) {
    ProgramOptions options;
    options.jobs = 8;
    options.render.width = options.render.height = 32;
    options.render.ssaa = 2;
    const struct {
        const char* what;
        bool transparent;
        bool shadows;
    } looks[] = {{"opaque", false, true}, {"transparent", true, false}};
    for (const auto& look : looks) {
        options.render.transparent = look.transparent;
        options.render.shadows = look.shadows;
        RenderOutcome alone, batch;
        std::string error;
        ImportedMesh mesh = sharedCube();
        const RenderSettings alone_settings = settingsForFiles(options, 1);
        const RenderSettings batch_settings = settingsForFiles(options, 100);
        ASSERT_NE(alone_settings.render_threads, batch_settings.render_threads) << look.what;
        ASSERT_TRUE(renderPreparedMesh(&mesh, alone_settings, &alone, &error)) << error;
        mesh = sharedCube();
        ASSERT_TRUE(renderPreparedMesh(&mesh, batch_settings, &batch, &error)) << error;
        EXPECT_EQ(alone.image.rgba, batch.image.rgba) << look.what;
        EXPECT_EQ(alone.stats.hit_pixels, batch.stats.hit_pixels) << look.what;
        EXPECT_EQ(alone.stats.shadowed_pixels, batch.stats.shadowed_pixels) << look.what;
        EXPECT_EQ(alone.vertices, batch.vertices) << look.what;
    }
    RenderSettings s;
    s.width = s.height = 16;
    s.ssaa = 1;
    const ViewAngles views[] = {{0, 0}, {45, 30}, {150, -20}};
    std::vector<size_t> turned;
    for (const ViewAngles& view : views) {
        s.view = view;
        ImportedMesh mesh = sharedCube();
        RenderOutcome outcome;
        std::string error;
        ASSERT_TRUE(renderPreparedMesh(&mesh, s, &outcome, &error)) << error;
        EXPECT_EQ(outcome.vertices, 8u);
        turned.push_back(mesh.vertexCount());
    }
    EXPECT_NE(turned[0], turned[1]);  // the views do double different numbers of vertices
}

}  // namespace
}  // namespace mellarin
