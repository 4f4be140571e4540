// Which corners of a mesh share a position: one id per distinct position, by exact bits.
//
// Models with millions of vertices pass through here, so the grouping is one pass over a flat
// open-addressing table (no node per entry) and ids are handed out in first-seen order, which
// keeps every later sum over a group in the same order on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {

// For each of the vertex_count vertices (three floats each), the id of its position: vertices
// with bit-identical coordinates (+0 and -0 taken as one) share an id; ids run from 0 in the
// order positions first appear. *distinct receives the number of ids.
std::vector<uint32_t> weldPositions(const float* positions, size_t vertex_count, size_t* distinct);

// The position ids of a mesh's vertices, as weldPositions gives them, and their number.
struct PositionGroups {
    std::vector<uint32_t> id;
    size_t count = 0;
};

// Groups the vertices of mesh by position. A mesh whose positions are known to be distinct
// (mesh.positions_distinct) gets each vertex as its own group, the same ids without a table.
PositionGroups groupPositions(const ImportedMesh& mesh);

// A flat hash set of fixed-size keys of `words` 32-bit words, returning first-seen ids.
class FlatKeyTable {
  public:
    FlatKeyTable(size_t words, size_t expected);
    // The id of the key (its words at key[0..words)): an existing one, or the next free id.
    uint32_t idOf(const uint32_t* key, bool* inserted);
    size_t size() const { return count_; }

  private:
    void grow();
    size_t words_;
    size_t mask_ = 0;
    size_t count_ = 0;
    std::vector<uint32_t> slots_;  // id + 1 per slot, 0 for empty
    std::vector<uint32_t> keys_;   // words_ per id
    std::vector<uint64_t> hashes_;
};

}  // namespace mellarin
