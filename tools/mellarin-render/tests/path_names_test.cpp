/*
 * Checks how input paths turn into picture names, and how odd names are shown to the user. The
 * batch tests pass lists of inputs to batchOutputs, some through outputsOf, and compare the pairs
 * of input and output it fills in. They cover the flat layout, which joins folders with
 * underscores, and the tree layout, which keeps them as folders, with and without a base. The
 * paths are handled as plain strings, and the tests create none of these files.
 */
#include "mellarin-render/path_names.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mellarin {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PathNames, Extensions) {
    EXPECT_EQ(lowerExtension("models/Part.STL"), "stl");
    EXPECT_EQ(lowerExtension("a.b/model"), "");
    EXPECT_EQ(lowerExtension(".hidden"), "");
    EXPECT_EQ(lowerExtension("Mesh.mesh.XML"), "xml");
    EXPECT_EQ(defaultOutputPath("/tmp/models/teapot.glb"), "teapot.png");
}

Pairs outputsOf(const std::vector<std::string>& inputs, const std::string& dir,
                OutputLayout layout) {
    Pairs pairs;
    std::string error;
    EXPECT_TRUE(batchOutputs(inputs, dir, layout, "", &pairs, &error)) << error;
    return pairs;
}

TEST(PathNames, BatchNamesFollowThePathBelowTheCommonFolder) {
    // The three x.stl inputs share no folder, so each keeps its own: a/x.stl becomes a_x.stl.png.
    // In the last case the shared folder deep is dropped and er stays, giving er_x.stl.png beside
    // y.stl.png. The old extension stays in the name, which keeps part.stl and part.obj apart.
    struct Case {
        std::vector<std::string> inputs;
        OutputLayout layout;
        std::vector<std::string> outputs;
    } cases[] = {
        {{"a/x.stl", "b/x.stl", "c/x.stl"},
         OutputLayout::kFlat,
         {"pics/a_x.stl.png", "pics/b_x.stl.png", "pics/c_x.stl.png"}},
        {{"m/a/x.stl", "m/b/x.obj"}, OutputLayout::kTree, {"pics/a/x.stl.png", "pics/b/x.obj.png"}},
        {{"part.stl", "part.obj"}, OutputLayout::kFlat, {"pics/part.stl.png", "pics/part.obj.png"}},
        {{"/tmp/q/../q/one.ply"}, OutputLayout::kFlat, {"pics/one.ply.png"}},
        {{"deep/er/x.stl", "deep/y.stl"},
         OutputLayout::kFlat,
         {"pics/er_x.stl.png", "pics/y.stl.png"}},
    };
    for (const Case& c : cases) {
        const Pairs pairs = outputsOf(c.inputs, "pics", c.layout);
        ASSERT_EQ(pairs.size(), c.outputs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, c.inputs[i]);
            EXPECT_EQ(pairs[i].second, c.outputs[i]);
        }
    }
    // An empty folder adds no slash, and a folder that already ends in one gets no second.
    EXPECT_EQ(outputsOf({"x.obj"}, "", OutputLayout::kFlat)[0].second, "x.obj.png");
    EXPECT_EQ(outputsOf({"x.obj"}, "dir/", OutputLayout::kFlat)[0].second, "dir/x.obj.png");
}

// With a base, a name is the path below it, whatever else the run holds: the same file gets
// the same name in a run of its own and in a run beside others.
TEST(PathNames, BaseNamesDependOnTheFileAlone) {
    // The base is matched as a folder, however it is spelled: B, B/ and ./B all name the same one.
    struct Case {
        std::vector<std::string> inputs;
        std::string base;
        OutputLayout layout;
        std::vector<std::string> outputs;
    } cases[] = {
        {{"B/a/part.stl"}, "B", OutputLayout::kFlat, {"o/a_part.stl.png"}},
        {{"B/b/part.stl"}, "B/", OutputLayout::kFlat, {"o/b_part.stl.png"}},
        {{"B/a/part.stl", "B/b/part.stl"},
         "./B",
         OutputLayout::kTree,
         {"o/a/part.stl.png", "o/b/part.stl.png"}},
        {{"B/x.stl"}, "B", OutputLayout::kFlat, {"o/x.stl.png"}},
        {{"/m/B/a/x.stl"}, "/m", OutputLayout::kFlat, {"o/B_a_x.stl.png"}},
    };
    for (const Case& c : cases) {
        Pairs pairs;
        std::string error;
        ASSERT_TRUE(batchOutputs(c.inputs, "o", c.layout, c.base, &pairs, &error)) << error;
        ASSERT_EQ(pairs.size(), c.outputs.size());
        for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].second, c.outputs[i]);
    }
    // An input outside the base, or the base's own name for a file, is refused by name.
    for (const char* outside : {"C/a/part.stl", "Bx/part.stl", "B"}) {
        Pairs pairs;
        std::string error;
        // The first input is below the base, so the refusal is due to the second. Bx/part.stl
        // begins with the letter B but lies in another folder, so comparing bare prefixes would
        // wrongly let it through.
        EXPECT_FALSE(
            batchOutputs({"B/a/ok.stl", outside}, "o", OutputLayout::kFlat, "B", &pairs, &error))
            << outside;
        EXPECT_EQ(error, std::string(outside) + " is not below --base B");
    }
}

// The name of an input never depends on where it stands among the arguments.
TEST(PathNames, BatchNamesDoNotDependOnTheOrder) {
    std::vector<std::string> inputs = {"a/x.stl", "b/x.stl", "c/x.stl", "c/y.stl"};
    const Pairs first = outputsOf(inputs, "out", OutputLayout::kFlat);
    std::reverse(inputs.begin(), inputs.end());
    Pairs second = outputsOf(inputs, "out", OutputLayout::kFlat);
    // The pairs follow the order of the inputs, so the second list is turned back before the two
    // are compared.
    std::reverse(second.begin(), second.end());
    EXPECT_EQ(first, second);
}

TEST(PathNames, SameFileOnceAndFlatClashesRefused) {
    // ./a/x.stl is a/x.stl spelled another way, so three inputs give two pairs.
    EXPECT_EQ(outputsOf({"a/x.stl", "./a/x.stl", "b/y.stl"}, "o", OutputLayout::kFlat).size(), 2u);
    Pairs pairs;
    std::string error;
    // Both inputs flatten to a_b_x.stl.png, so one picture would overwrite the other. The error
    // has to mention --tree, the layout that keeps them apart.
    EXPECT_FALSE(
        batchOutputs({"a_b/x.stl", "a/b_x.stl"}, "o", OutputLayout::kFlat, "", &pairs, &error));
    EXPECT_NE(error.find("--tree"), std::string::npos) << error;
    EXPECT_TRUE(
        batchOutputs({"a_b/x.stl", "a/b_x.stl"}, "o", OutputLayout::kTree, "", &pairs, &error));
}

TEST(PathNames, ControlCharactersAreEscaped) {
    // A name with nothing to escape is shown bare; one with a control character is put in quotes,
    // and its own quotes then take a backslash.
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"plain name.stl", "plain name.stl"},
        {"two\nlines.stl", "\"two\\nlines.stl\""},
        {"tab\tand \"quote\".obj", "\"tab\\tand \\\"quote\\\".obj\""},
        {"esc\x1b[31m.ply", "\"esc\\x1b[31m.ply\""},
        {"caf\xc3\xa9.stl", "caf\xc3\xa9.stl"},  // UTF-8 is printable
    };
    for (const Case& c : cases) EXPECT_EQ(displayName(c.name), c.shown);
    EXPECT_EQ(escapeControlCharacters("a\nb\rc\x7f"), "a\\nb\\rc\\x7f");
}

}  // namespace
}  // namespace mellarin
