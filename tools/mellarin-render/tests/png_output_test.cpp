#include "mellarin-render/png_output.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace mellarin {
namespace {

size_t entriesIn(const std::string& dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
        closedir(d);
    }
    return n;
}

class PngOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mellarin-png-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(PngOutput, RoundTripsRgbaAndRgb) {
    Image image;
    image.width = 3;
    image.height = 2;
    for (int i = 0; i < 24; ++i) image.rgba.push_back(uint8_t(i * 10));
    image.has_alpha = true;
    std::string error;
    ASSERT_TRUE(writePngFile(dir_ + "/a.png", image, &error)) << error;
    Image back;
    ASSERT_TRUE(readPngFile(dir_ + "/a.png", &back, &error)) << error;
    EXPECT_TRUE(back.has_alpha);
    EXPECT_EQ(back.rgba, image.rgba);

    image.has_alpha = false;
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    ASSERT_TRUE(writePngFile(dir_ + "/b.png", image, &error)) << error;
    ASSERT_TRUE(readPngFile(dir_ + "/b.png", &back, &error)) << error;
    EXPECT_FALSE(back.has_alpha);
    EXPECT_EQ(back.rgba, image.rgba);
    EXPECT_EQ(entriesIn(dir_), 2u);  // no temporary file left behind
}

TEST_F(PngOutput, AFailedWriteLeavesNothingBehind) {
    Image image;
    image.width = image.height = 1;
    image.rgba = {1, 2, 3, 255};
    std::string error;
    // The target is a folder: the rename fails after the temporary file was written.
    ASSERT_EQ(mkdir((dir_ + "/taken.png").c_str(), 0755), 0);
    EXPECT_FALSE(writePngFile(dir_ + "/taken.png", image, &error));
    EXPECT_NE(error.find("taken.png"), std::string::npos) << error;
    EXPECT_EQ(entriesIn(dir_), 1u);
    EXPECT_FALSE(writePngFile(dir_ + "/missing/x.png", image, &error));
    EXPECT_EQ(entriesIn(dir_), 1u);
    std::ofstream(dir_ + "/not.png") << "not a png";
    Image back;
    EXPECT_FALSE(readPngFile(dir_ + "/not.png", &back, &error));
}

}  // namespace
}  // namespace mellarin
