// File names: extensions and the names of batch outputs.
#pragma once

#include <string>
#include <vector>

namespace mellarin {

// "models/Part.STL" -> "stl"; "" when the last path element has no dot after its first char.
std::string lowerExtension(const std::string& path);

// Output paths for a batch: each input's name with its extension replaced by .png, in
// out_dir. When two inputs would share a name, the ones involved keep their extension
// ("part.stl.png", "part.obj.png"), and any still shared get "-2", "-3", ... in input order.
std::vector<std::string> batchOutputPaths(const std::vector<std::string>& inputs,
                                          const std::string& out_dir);

// The single-file default: the input's name with .png, in the current folder.
std::string defaultOutputPath(const std::string& input);

}  // namespace mellarin
