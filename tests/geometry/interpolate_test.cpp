/*
 * Checks how u and v blend a hit's three corner colours and normals. hitWith supplies pure red,
 * green and blue corners and normals along separate axes, so each output channel shows the weight
 * of one corner: 1 - u - v, u or v. Colours are compared as bytes, normals bit for bit apart from
 * one ordering check.
 */
#include "geometry/interpolate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::sameBits;

Hit hitWith(float u, float v) {
    Hit hit = emptyHit();
    hit.u = u;
    hit.v = v;
    hit.tri.rgb0 = {255, 0, 0};
    hit.tri.rgb1 = {0, 255, 0};
    hit.tri.rgb2 = {0, 0, 255};
    // Lengths 2, 3 and 4 make a skipped normalisation show: corner 0 stores (0, 0, 2) but must
    // come out as (0, 0, 1).
    hit.tri.nrm0 = {0, 0, 2};
    hit.tri.nrm1 = {0, 3, 0};
    hit.tri.nrm2 = {4, 0, 0};
    return hit;
}

TEST(BarycentricColor, SumsOnTheByteScaleAndRoundsHalfAway) {
    // 127.5, 63.75 and 63.75 round to 128, 64 and 64.
    const Rgb8 c = barycentricColor(hitWith(0.25f, 0.25f));
    EXPECT_EQ(c.r, 128);
    EXPECT_EQ(c.g, 64);
    EXPECT_EQ(c.b, 64);
}

TEST(BarycentricInterpolation, CornersReproduceTheirOwnValues) {
    struct Case {
        float u;
        float v;
        Rgb8 color;
        Vec3 normal;
    };
    const Case cases[] = {
        {0, 0, {255, 0, 0}, {0, 0, 1}},
        {1, 0, {0, 255, 0}, {0, 1, 0}},
        {0, 1, {0, 0, 255}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Hit hit = hitWith(c.u, c.v);
        const Rgb8 color = barycentricColor(hit);
        EXPECT_EQ(color.r, c.color.r);
        EXPECT_EQ(color.g, c.color.g);
        EXPECT_EQ(color.b, c.color.b);
        EXPECT_TRUE(sameBits(barycentricNormal(hit), c.normal)) << c.u << "," << c.v;
    }
}

TEST(BarycentricNormal, LongerCornerNormalsWeighMore) {
    // Weights 0.5 / 0.5 of (0, 0, 2) and (0, 3, 0): the sum (0, 1.5, 1) leans towards y.
    const Vec3 n = barycentricNormal(hitWith(0.5f, 0.0f));
    EXPECT_GT(n.y, n.z);
    EXPECT_TRUE(sameBits(n, normalize({0, 1.5f, 1.0f})));
}

TEST(BarycentricNormal, DefaultAndCancellingNormals) {
    Hit flat = hitWith(0.3f, 0.2f);
    // Equal normals under the weights 0.5, 0.3 and 0.2 must come back as exactly (0, 0, 1),
    // without a stray last bit.
    flat.tri.nrm0 = flat.tri.nrm1 = flat.tri.nrm2 = {0, 0, 1};
    EXPECT_TRUE(sameBits(barycentricNormal(flat), Vec3{0, 0, 1}));

    // The weights 0.5, 0.5 and 0 add the two opposite normals up to zero, which has no direction,
    // so the expected answer is the default (0, 0, 1).
    Hit cancelling = hitWith(0.5f, 0.0f);
    cancelling.tri.nrm0 = {0, 0, 1};
    cancelling.tri.nrm1 = {0, 0, -1};
    EXPECT_TRUE(sameBits(barycentricNormal(cancelling), Vec3{0, 0, 1}));
}

TEST(BarycentricColor, TheSumIsFusedLeftToRight) {
    // With these weights the fused sum is exactly 144.5 and rounds up to 145; summing three
    // separately rounded products gives 144.499985 and would round down to 144.
    Hit hit = emptyHit();
    hit.u = 0x1.c5fbe4p-2f;
    hit.v = 0x1.b51bcap-5f;
    hit.tri.rgb0 = {142, 0, 0};
    hit.tri.rgb1 = {148, 0, 0};
    hit.tri.rgb2 = {139, 0, 0};
    EXPECT_EQ(barycentricColor(hit).r, 145);
}

}  // namespace
}  // namespace mellarin
