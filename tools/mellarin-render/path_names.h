// File names: extensions, the names of batch outputs and names as shown in messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mellarin {

// "models/Part.STL" -> "stl"; "" when the last path element has no dot after its first char.
std::string lowerExtension(const std::string& path);

// How batch outputs are laid out in the output folder.
enum class OutputLayout {
    kFlat,  // one folder: "cars/red/x.stl" -> "cars_red_x.stl.png"
    kTree,  // the inputs' folders mirrored: "cars/red/x.stl" -> "cars/red/x.stl.png"
};

// The (input, output) pairs of a batch. Each output is the input's path relative to base, or
// without one to the common folder of all inputs (compared as absolute, lexically normal
// paths, links not followed), with ".png" added, in out_dir ("" for the current folder). So a
// name depends on the input's path and that folder only, never on the order of the
// arguments; with a base, on the input's path alone, so that runs over parts of one list give
// the names a single run would. An input given twice (by the same normal path) is rendered
// once. Fails with a one-line reason when an input is not below base or two different inputs
// would get the same flat name.
bool batchOutputs(const std::vector<std::string>& inputs, const std::string& out_dir,
                  OutputLayout layout, const std::string& base,
                  std::vector<std::pair<std::string, std::string>>* pairs, std::string* error);

// The single-file default: the input's name with .png, in the current folder.
std::string defaultOutputPath(const std::string& input);

// A file name as printed in a one-line message: as it is when it holds no control
// characters, else in double quotes with C escapes ("a\nb.stl"), so that a name can neither
// break the one-line-per-file output nor pass for another name.
std::string displayName(const std::string& name);

// Any text for a one-line message, with control characters written as C escapes.
std::string escapeControlCharacters(const std::string& text);

}  // namespace mellarin
