// The triangles a glTF file expands to, counted from its node graph before it is imported.
//
// glTF nodes may name the same child many times, at every level: six levels of ten make a
// million instances of one mesh from a kilobyte of text. Assimp's reader builds one node per
// instance before anything else sees the scene, so the budget has to be applied to the file
// itself: each node's triangle count is its mesh's plus its children's, once per node
// (memoised over the graph), so the count costs the size of the file however large the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mellarin {

struct GltfExpansion {
    uint64_t triangles = 0;  // primitives of every kind, as the triangles they become
    uint64_t nodes = 0;      // node instances the reader will build
};

// True when data looks like glTF (JSON text, or the binary container) and its node graph
// could be walked; *out then holds the counts, saturating at 2^62. A cycle in the graph
// counts as endless. False says nothing about the file: the reader judges it then.
bool countGltfExpansion(const void* data, size_t size, GltfExpansion* out);

}  // namespace mellarin
