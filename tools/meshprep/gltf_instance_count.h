// The triangles a glTF file expands to, counted from its node graph before it is imported.
//
// glTF nodes may name the same child many times, at every level: six levels of ten make a
// million instances of one mesh from a kilobyte of text. Assimp's readers (glTF 2 and 1.0)
// build one node per instance before anything else sees the scene, so the budget has to be
// applied to the file itself: each node's triangle count is its meshes' plus its children's,
// once per node (memoised over the graph), so the count costs the size of the file however
// large the result.
#pragma once

#include <cstdint>

#include "meshprep/gltf_document.h"

namespace mellarin {

struct GltfExpansion {
    uint64_t triangles = 0;  // primitives of every kind, as the triangles they become
    uint64_t nodes = 0;      // node instances the reader will build
};

// The counts over every scene's roots, saturating at 2^62; a cycle in the graph counts as
// endless.
GltfExpansion countGltfExpansion(const GltfDocument& doc);

}  // namespace mellarin
