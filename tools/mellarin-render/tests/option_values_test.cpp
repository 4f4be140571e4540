/*
 * Feeds literal option texts to the parsers for sizes, colours, vectors, numbers and views, and
 * checks the returned flag and the values written through the pointers. Sizes and colours run from
 * tables whose rows hold a text, whether it is accepted, and the result. Their rejected rows also
 * check the message. The last test passes a null message pointer throughout, so the parsers must
 * cope without one.
 */
#include "mellarin-render/option_values.h"

#include <gtest/gtest.h>

namespace mellarin {
namespace {

// One number sets both sides, so "512" gives 512 by 512. The largest int, 2147483647, is accepted
// and one more is refused rather than wrapped.
TEST(OptionValues, Sizes) {
    struct Case {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {{"512", true, 512, 512},     {"640x480", true, 640, 480},
                 {"1X2", true, 1, 2},         {"2147483647", true, 2147483647, 2147483647},
                 {"0", false, 0, 0},          {"-5", false, 0, 0},
                 {"2147483648", false, 0, 0}, {"64x", false, 0, 0},
                 {"x64", false, 0, 0},        {"64x0", false, 0, 0},
                 {" 64", false, 0, 0},        {"6.5", false, 0, 0},
                 {"", false, 0, 0},           {"64x64x64", false, 0, 0}};
    for (const Case& c : cases) {
        // No accepted row expects -1, so a parser that returns true without writing its outputs
        // fails here.
        int w = -1, h = -1;
        std::string why;
        EXPECT_EQ(parseImageSize(c.text, &w, &h, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        } else {
            EXPECT_NE(why.find(c.text), std::string::npos) << why;
        }
    }
}

TEST(OptionValues, Colors) {
    struct Case {
        const char* text;
        bool ok;
        Vec3d rgb;
    } cases[] = {{"0.5,0.25,1", true, {0.5, 0.25, 1}},
                 {"#ff8000", true, {1, 128 / 255.0, 0}},
                 {"#FFffFF", true, {1, 1, 1}},
                 {"0,0,0", true, {0, 0, 0}},
                 {"red-ish", false, {}},
                 {"1,2,3", false, {}},
                 {"-0.1,0,0", false, {}},
                 {"0.5,0.5", false, {}},
                 {"#ff800", false, {}},
                 {"#gg0000", false, {}},
                 {"nan,0,0", false, {}},
                 {"0.5,,0.5", false, {}}};
    for (const Case& c : cases) {
        Vec3d rgb{-1, -1, -1};
        std::string why;
        EXPECT_EQ(parseColor(c.text, &rgb, &why), c.ok) << c.text;
        if (c.ok) {
            for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rgb[i], c.rgb[i]) << c.text;
        } else {
            EXPECT_NE(why.find("colour"), std::string::npos) << why;
        }
    }
}

TEST(OptionValues, VectorsNumbersAndViews) {
    Vec3d v;
    EXPECT_TRUE(parseVector("-1,2.5,3e2", &v, nullptr));
    EXPECT_EQ(v[0], -1.0);
    EXPECT_EQ(v[2], 300.0);
    // 1e999 overflows a double, and 0x1p3 is a hexadecimal float that strtod would read as 8; both
    // must be refused.
    for (const char* bad : {"1,2", "1,2,3,4", "a,b,c", "inf,0,0", "1e999,0,0", "0x1p3,0,0"}) {
        EXPECT_FALSE(parseVector(bad, &v, nullptr)) << bad;
    }
    double x = 0;
    EXPECT_TRUE(parseNumber("0.25", &x, nullptr));
    EXPECT_EQ(x, 0.25);
    EXPECT_FALSE(parseNumber("0.25 ", &x, nullptr));
    EXPECT_FALSE(parseNumber("nan", &x, nullptr));

    ViewAngles view;
    EXPECT_TRUE(parseView("top", &view, nullptr));
    EXPECT_EQ(view.elevation_deg, 90.0);
    // Azimuth comes first, then elevation, which may not pass the pole at 90.
    EXPECT_TRUE(parseView("30,-20", &view, nullptr));
    EXPECT_EQ(view.azimuth_deg, 30.0);
    EXPECT_EQ(view.elevation_deg, -20.0);
    EXPECT_FALSE(parseView("0,91", &view, nullptr));
    EXPECT_FALSE(parseView("sideways", &view, nullptr));
    EXPECT_FALSE(parseView("30", &view, nullptr));
}

}  // namespace
}  // namespace mellarin
