// What the program writes for a file: a PNG, or for a program reading it through a pipe the
// raw pixels or the prepared mesh (pipe_output.h), or for a batch only the names its pictures
// would get.
#pragma once

#include <string>

namespace mellarin {

enum class OutputFormat {
    kPng,    // the picture as a PNG file (the default)
    kRaw,    // the picture's pixels, uncompressed
    kMesh,   // the mesh as prepared for the picture, before the camera turns faces towards it
    kNames,  // a batch's (input, picture) names, one JSON line each; nothing is rendered
};

// "png", "raw", "mesh" or "names"; false for anything else.
inline bool outputFormatFromName(const std::string& name, OutputFormat* out) {
    if (name == "png") {
        *out = OutputFormat::kPng;
    } else if (name == "raw") {
        *out = OutputFormat::kRaw;
    } else if (name == "mesh") {
        *out = OutputFormat::kMesh;
    } else if (name == "names") {
        *out = OutputFormat::kNames;
    } else {
        return false;
    }
    return true;
}

}  // namespace mellarin
