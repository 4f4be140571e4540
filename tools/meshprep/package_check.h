// A ZIP package checked before a reader opens it (3MF, and COLLADA zipped as .zae): only the
// entries the model uses are looked at, each inflated no further than a budget, and the model's
// instancing (3MF components, COLLADA instance nodes) is counted before anything expands it.
//
// A ZIP entry says how large it inflates, and a small package can claim (or hold) gigabytes:
// 1 MB deflated to 1 GB of model, or an entry nothing refers to. Here the package's
// relationships name the entries in use (the model part and what it refers to; for COLLADA the
// document its manifest names, else the first one); their claims are compared with the budget
// and the package's own size, and the model is inflated in pieces, never past the budget, into
// a count of its instances (xml_instance_graph.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mellarin {

struct PackageLimits {
    uint64_t inflate_bytes;  // what the entries in use may inflate to together
    uint64_t max_triangles;
    uint64_t max_instances;
};

// False with a one-line reason when the package is refused; true when it passed or is neither
// (a reader judges it then).
bool checkModelPackage(const void* data, size_t size, const PackageLimits& limits,
                       std::string* why);

}  // namespace mellarin
