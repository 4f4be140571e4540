/*
 * Writes byte strings to a temporary list file and checks how readNameList cuts them into names at
 * the given separator, and which lists it refuses with an error.
 */
#include "mellarin-render/input_lists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace mellarin {
namespace {

std::string writeList(const std::string& bytes) {
    // Named for this process: CTest runs this file's tests side by side.
    const std::string path =
        ::testing::TempDir() + "input_lists_test-" + std::to_string(getpid()) + ".list";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // path is returned. Each call overwrites the same file, so a list lasts until the next call.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(InputLists, NamesHoldAnyByteButTheSeparator) {
    // Empty pieces give no name, and the last name needs no separator after it.
    struct Case {
        std::string bytes;
        char separator;
        std::vector<std::string> names;
    } cases[] = {
        {"a.stl\nb c.obj\n", '\n', {"a.stl", "b c.obj"}},
        {"\n\nlast without newline.ply", '\n', {"last without newline.ply"}},
        {" lead and trail \n-dash.stl\nq\"u'o\\te\r\n",
         '\n',
         {" lead and trail ", "-dash.stl", "q\"u'o\\te\r"}},
        {std::string("new\nline.stl\0\xff\xfe.obj\0\0", 21),
         '\0',
         {"new\nline.stl", "\xff\xfe.obj"}},
        {"", '\n', {}},
    };
    for (const Case& c : cases) {
        // The entry already there must survive: names are appended, not replaced.
        std::vector<std::string> names = {"given.stl"};
        std::string error;
        ASSERT_TRUE(readNameList(writeList(c.bytes), c.separator, &names, &error)) << error;
        std::vector<std::string> want = {"given.stl"};
        want.insert(want.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, want);
    }
}

TEST(InputLists, ANulInALineListAndAMissingListAreRefused) {
    std::vector<std::string> names;
    std::string error;
    // The explicit length 14 carries the string past its NUL.
    EXPECT_FALSE(
        readNameList(writeList(std::string("a.stl\nb\0c.stl\n", 14)), '\n', &names, &error));
    EXPECT_NE(error.find("name 2 of the list holds a NUL byte"), std::string::npos) << error;
    EXPECT_FALSE(readNameList("/nonexistent-folder/list", '\n', &names, &error));
    EXPECT_NE(error.find("cannot open the list"), std::string::npos) << error;
}

}  // namespace
}  // namespace mellarin
