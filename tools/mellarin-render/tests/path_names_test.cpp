#include "mellarin-render/path_names.h"

#include <gtest/gtest.h>

namespace mellarin {
namespace {

TEST(PathNames, Extensions) {
    EXPECT_EQ(lowerExtension("models/Part.STL"), "stl");
    EXPECT_EQ(lowerExtension("a.b/model"), "");
    EXPECT_EQ(lowerExtension(".hidden"), "");
    EXPECT_EQ(lowerExtension("Mesh.mesh.XML"), "xml");
}

TEST(PathNames, BatchOutputsAreUniqueAndNamedAfterInputs) {
    const std::vector<std::string> inputs = {"a/bunny.ply", "b/part.stl", "c/part.obj",
                                             "d/part.stl", "noext"};
    const std::vector<std::string> out = batchOutputPaths(inputs, "pics");
    const std::vector<std::string> expected = {"pics/bunny.png", "pics/part.stl.png",
                                               "pics/part.obj.png", "pics/part.stl-2.png",
                                               "pics/noext.png"};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(batchOutputPaths({"x.obj"}, "")[0], "x.png");
    EXPECT_EQ(batchOutputPaths({"x.obj"}, "dir/")[0], "dir/x.png");
    EXPECT_EQ(defaultOutputPath("/tmp/models/teapot.glb"), "teapot.png");
}

}  // namespace
}  // namespace mellarin
