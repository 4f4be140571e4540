/*
 * Writes and reads real PNG files in a fresh temporary folder for each test, and checks both the
 * result and what is left on disk. The fixture creates the folder before a test and deletes it
 * afterwards. Counting the folder's entries is how the tests notice a leftover temporary file, so
 * each expected count includes the links, pipes and folders the test made itself. Other tests
 * cover refused targets, an output that is also the input, and a write stopped by the system.
 */
#include "mellarin-render/png_output.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "mellarin-render/output_target.h"

namespace mellarin {
namespace {

// Skips "." and ".." but counts longer names that begin with a dot, so a hidden temporary file
// shows up too. A folder that cannot be opened counts as 0.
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
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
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
    // 3 x 2 pixels of 4 bytes make 24 values from 0 to 230. The alpha bytes are 30, 70, 110 and so
    // on, so the round trip also shows that colours under partial alpha come back unchanged.
    for (int i = 0; i < 24; ++i) image.rgba.push_back(uint8_t(i * 10));
    image.has_alpha = true;
    std::string error;
    ASSERT_TRUE(writePngFile(dir_ + "/a.png", image, &error)) << error;
    Image back;
    ASSERT_TRUE(readPngFile(dir_ + "/a.png", &back, &error)) << error;
    EXPECT_TRUE(back.has_alpha);
    EXPECT_EQ(back.rgba, image.rgba);

    image.has_alpha = false;
    // Without an alpha channel the reader fills in 255, so the source must hold 255 as well for
    // the comparison below to match.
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
    // The one entry is the folder taken.png itself.
    EXPECT_EQ(entriesIn(dir_), 1u);
    EXPECT_FALSE(writePngFile(dir_ + "/missing/x.png", image, &error));
    EXPECT_EQ(entriesIn(dir_), 1u);
    std::ofstream(dir_ + "/not.png") << "not a png";
    Image back;
    EXPECT_FALSE(readPngFile(dir_ + "/not.png", &back, &error));
}

Image tinyImage() {
    Image image;
    image.width = image.height = 1;
    image.rgba = {1, 2, 3, 255};
    return image;
}

TEST_F(PngOutput, ReplacesOnlyRegularFilesAndKeepsTheirPermissions) {
    const Image image = tinyImage();
    std::string error;
    const std::string kept = dir_ + "/kept.png";
    std::ofstream(kept) << "old";
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    ASSERT_TRUE(writePngFile(kept, image, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A link to a regular file is replaced like the file.
    ASSERT_EQ(symlink(kept.c_str(), (dir_ + "/link.png").c_str()), 0);
    EXPECT_TRUE(writePngFile(dir_ + "/link.png", image, &error)) << error;

    // A pipe, a link to a device, a folder: refused, and left as they were.
    ASSERT_EQ(mkfifo((dir_ + "/fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", (dir_ + "/null.png").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/folder.png").c_str(), 0755), 0);
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {dir_ + "/fifo.png", "is not a regular file"},
        {dir_ + "/null.png", "is not a regular file"},
        {dir_ + "/folder.png", "is a folder"},
        {dir_ + "/folder.png/", "names a folder"},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writePngFile(c.path, image, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // lstat looks at the entry itself. For null.png, stat would follow the link and describe the
    // device, hiding whether the link had been replaced.
    ASSERT_EQ(lstat((dir_ + "/fifo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((dir_ + "/null.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The five are kept.png, link.png, fifo.png, null.png and folder.png.
    EXPECT_EQ(entriesIn(dir_), 5u);  // no temporary file left behind
}

TEST_F(PngOutput, NeverOverItsOwnInput) {
    const std::string model = dir_ + "/model.png";
    std::ofstream(model) << "solid x\nendsolid x\n";
    ASSERT_EQ(symlink(model.c_str(), (dir_ + "/alias.stl").c_str()), 0);
    std::string error;
    EXPECT_FALSE(checkNotInput(model, model, &error));
    EXPECT_NE(error.find("is the input"), std::string::npos) << error;
    // The two paths differ as text but lead to the same file, one through "./" and the other
    // through a link, so comparing strings would not be enough.
    EXPECT_FALSE(checkNotInput(dir_ + "/./model.png", dir_ + "/alias.stl", &error));
    EXPECT_TRUE(checkNotInput(dir_ + "/other.png", model, &error));
    EXPECT_TRUE(checkNotInput("-", model, &error));
}

// The longest name the folder takes still works: the temporary name is short.
TEST_F(PngOutput, ALongestValidNameWorks) {
    const std::string name = dir_ + "/" + std::string(251, 'n') + ".png";  // 255 characters
    std::string error;
    EXPECT_TRUE(writePngFile(name, tinyImage(), &error)) << error;
    EXPECT_EQ(entriesIn(dir_), 1u);
}

// A write that the system refuses says why in the system's words.
TEST_F(PngOutput, AFailedWriteGivesTheSystemsReason) {
    Image image;
    image.width = image.height = 256;
    // The encoded picture has to outgrow the 1000-byte limit below, so the bytes vary instead of
    // forming one flat colour. The largest product, 262143 * 7919, still fits in an int.
    for (int i = 0; i < 256 * 256 * 4; ++i) image.rgba.push_back(uint8_t((i * 7919) >> 3));
    image.has_alpha = true;
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, which
    // the test can then look for.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the untouched hard limit allows it to be raised again
    // without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = writePngFile(dir_ + "/big.png", image, &error);
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // might go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(error.find("PNG encoder"), std::string::npos) << error;
    EXPECT_EQ(entriesIn(dir_), 0u);
}

}  // namespace
}  // namespace mellarin
