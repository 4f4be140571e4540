/*
 * Checks how a triangle is assembled from float arrays: whether a triple lies wholly inside its
 * array, how it is read or replaced by a fallback, how colour floats become bytes, and how
 * buildTriangle applies all this to each corner. Counts are in floats but indices are in vertices,
 * so vertex k needs elements 3k to 3k + 2. Vectors are compared by their bits, which tells -0 from
 * 0 and lets NaN match itself.
 */
#include "geometry/triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/float_bits.h"

namespace mellarin {
namespace {

using test::sameBits;

// None of these values occurs in kNine, so a result shows whether it was read or replaced.
const Vec3 kFallback{7, 8, 9};
const Rgb8 kBase{11, 22, 33};

// Nine floats, vertex k = (10k, 10k + 1, 10k + 2).
const float kNine[9] = {0, 1, 2, 10, 11, 12, 20, 21, 22};

TEST(ReadVec3, TripleAvailabilityFollowsTheCount) {
    struct Case {
        int32_t count;
        uint32_t index;
        bool available;
    };
    // Index 2 needs elements 6, 7 and 8, so 9 floats are enough and 8 are not. The rows with the
    // largest count claim far more than kNine holds; the answer has to come from the pointer,
    // count and index without reading an element.
    const Case cases[] = {
        {9, 0, true},
        {9, 2, true},
        {9, 3, false},
        {8, 2, false},
        {6, 1, true},
        {-1, 0, false},
        {0, 0, false},
        {1, 0, false},
        {2, 0, false},
        {9, 0xffffffffu, false},
        // 1431655766 * 3 = 2^32 + 2: wrapped to 32 bits it would read elements 2, 3, 4.
        {9, 1431655766u, false},
        {std::numeric_limits<int32_t>::max(), 715827881u, true},   // ends at element 2^31 - 3
        {std::numeric_limits<int32_t>::max(), 715827882u, false},  // would end at 2^31
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tripleAvailable(kNine, c.count, c.index), c.available)
            << "count " << c.count << " index " << c.index;
    }
    EXPECT_FALSE(tripleAvailable(nullptr, 9, 0));
}

TEST(ReadVec3, CopiesTheTripleBitForBitOrReturnsTheFallback) {
    EXPECT_TRUE(sameBits(readVec3(kNine, 9, 1, kFallback), Vec3{10, 11, 12}));
    EXPECT_TRUE(sameBits(readVec3(kNine, 9, 3, kFallback), kFallback));
    EXPECT_TRUE(sameBits(readVec3(nullptr, 9, 0, kFallback), kFallback));
    EXPECT_TRUE(sameBits(readVec3(kNine, 9, 1431655766u, kFallback), kFallback));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, infinity and negative zero are stored data like any other, so the read must pass them
    // on and not treat them as missing.
    const float odd[3] = {nan, -inf, -0.0f};
    EXPECT_TRUE(sameBits(readVec3(odd, 3, 0, kFallback), Vec3{nan, -inf, -0.0f}));
    const float zero[3] = {0, 0, 0};
    EXPECT_TRUE(sameBits(readVec3(zero, 3, 0, Vec3{0, 0, 1}), Vec3{0, 0, 0}))
        << "a stored zero normal is kept; only a missing triple takes the default";
}

TEST(ReadColor, ScalesBy255WithoutClampingFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 scales to 127.5 and rounds to 128, 0.3 to 76.5 and 77, 0.1 to 25.5 and 26. Outside the
    // range, 2.0 scales to 510 and ends at 255, and -0.25 ends at 0.
    const float colors[9] = {0.0f, 0.5f, 1.0f, 2.0f, -0.25f, nan, 0.3f, 0.1f, 0.2f};
    const Rgb8 a = readColor(colors, 9, 0, kBase);
    EXPECT_EQ(a.r, 0);
    EXPECT_EQ(a.g, 128);
    EXPECT_EQ(a.b, 255);
    const Rgb8 b = readColor(colors, 9, 1, kBase);
    EXPECT_EQ(b.r, 255);
    EXPECT_EQ(b.g, 0);
    // NaN must end at 255. C++ leaves a direct conversion of NaN to an integer undefined, so the
    // limiting has to settle it beforehand.
    EXPECT_EQ(b.b, 255);
    const Rgb8 c = readColor(colors, 9, 2, kBase);
    EXPECT_EQ(c.r, 77);
    EXPECT_EQ(c.g, 26);
    EXPECT_EQ(c.b, 51);
    const Rgb8 fallback = readColor(colors, 9, 3, kBase);
    EXPECT_EQ(fallback.r, kBase.r);
    EXPECT_EQ(fallback.g, kBase.g);
    EXPECT_EQ(fallback.b, kBase.b);
}

TEST(BuildTriangle, EveryCornerFallsBackOnItsOwn) {
    // Eight colour floats: vertices 0 and 1 have colours, the two spare floats never count.
    const float colors[8] = {1, 0, 0, 0, 1, 0, 0.5f, 0.5f};
    const float normals[6] = {1, 0, 0, 0, 1, 0};
    // Vertex 3 lies past the end of each array, so the third corner takes three different
    // defaults: position (0, 0, 0), normal (0, 0, 1) and the base colour. The index list can be
    // null because the vertex numbers are passed directly.
    const Triangle tri =
        buildTriangle(MeshView{kNine, 9, normals, 6, colors, 8, nullptr, 0}, 0, 1, 3, kBase);
    EXPECT_TRUE(sameBits(tri.pos0, Vec3{0, 1, 2}));
    EXPECT_TRUE(sameBits(tri.pos1, Vec3{10, 11, 12}));
    EXPECT_TRUE(sameBits(tri.pos2, Vec3{0, 0, 0}));
    EXPECT_TRUE(sameBits(tri.nrm0, Vec3{1, 0, 0}));
    EXPECT_TRUE(sameBits(tri.nrm1, Vec3{0, 1, 0}));
    EXPECT_TRUE(sameBits(tri.nrm2, Vec3{0, 0, 1}));
    EXPECT_EQ(tri.rgb0.r, 255);
    EXPECT_EQ(tri.rgb1.g, 255);
    EXPECT_EQ(tri.rgb2.r, kBase.r);
    EXPECT_EQ(tri.rgb2.g, kBase.g);
    EXPECT_EQ(tri.rgb2.b, kBase.b);

    // Vertex 2 exists in positions but not in the 8 colour floats.
    const Triangle second =
        buildTriangle(MeshView{kNine, 9, nullptr, 0, colors, 8, nullptr, 0}, 0, 1, 2, kBase);
    EXPECT_EQ(second.rgb2.b, kBase.b);
    EXPECT_TRUE(sameBits(second.pos2, Vec3{20, 21, 22}));
}

TEST(BuildTriangle, NullAttributesGiveTheDefaultsEverywhere) {
    // The counts claim 9 floats behind null pointers, so the null check has to win over the count.
    const Triangle tri = buildTriangle(MeshView{nullptr, 9, nullptr, 9, nullptr, 9, nullptr, 0}, 0,
                                       1, 0xffffffffu, kBase);
    for (const Vec3& p : {tri.pos0, tri.pos1, tri.pos2}) {
        EXPECT_TRUE(sameBits(p, Vec3{0, 0, 0}));
    }
    for (const Vec3& n : {tri.nrm0, tri.nrm1, tri.nrm2}) {
        EXPECT_TRUE(sameBits(n, Vec3{0, 0, 1}));
    }
    for (const Rgb8& c : {tri.rgb0, tri.rgb1, tri.rgb2}) {
        EXPECT_EQ(c.r, kBase.r);
        EXPECT_EQ(c.g, kBase.g);
        EXPECT_EQ(c.b, kBase.b);
    }
}

}  // namespace
}  // namespace mellarin
