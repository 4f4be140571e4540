// Welding of vertices that are the same bit for bit, with a flat open-addressing table.
//
// Mesh files often store a vertex once per triangle that uses it (STL always does); the
// renderer and the normal smoothing want each shared corner once. Vertices are compared as
// fixed-width records of 32-bit words, so a weld never merges two vertices that differ in any
// attribute the record holds, and the cost is linear in the corners with one table probe each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {

class VertexWelder {
  public:
    // width: the words per vertex record; expected: a guess of the distinct vertices, so that
    // the table rarely has to grow.
    VertexWelder(size_t width, size_t expected);

    // The index of the record equal to record[0..width), appended as a new vertex when there is
    // none yet. Indices count up from 0 in order of first appearance.
    uint32_t insert(const uint32_t* record) { return insert(record, hash(record)); }

    // The same in two steps, for callers that weld many records at once: hash and prefetch a
    // batch first, then insert it, so that the table's cache misses overlap instead of
    // following one another. insert(record, hash(record)) is insert(record).
    uint64_t hash(const uint32_t* record) const;
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[size_t(hash) & mask_]); }
    uint32_t insert(const uint32_t* record, uint64_t hash);

    size_t size() const { return records_.size() / width_; }
    const std::vector<uint32_t>& records() const { return records_; }
    // Frees the table; records() stays.
    void dropTable();

  private:
    void grow();
    size_t slotOf(const uint32_t* record, uint64_t hash) const;
    bool sameRecord(uint32_t index, const uint32_t* record) const;
    size_t width_;
    std::vector<uint32_t> records_;
    // The table: the hash's high half and the vertex index + 1 per slot; 0 is an empty slot.
    // Probes land anywhere in it, so it lives on huge pages where the system has them: with
    // small pages, nearly every probe of a big table also misses the address cache.
    struct FreeSlots {
        void operator()(uint64_t* slots) const;
    };
    std::unique_ptr<uint64_t[], FreeSlots> slots_;
    size_t slot_count_ = 0;
    size_t mask_ = 0;
    void allocateSlots(size_t count);
};

// Merges the vertices of *mesh that agree in position, normal and colour bit for bit (a
// position of -0 counts as +0), keeping the first of each and the order of first appearance.
// Triangles keep their order and winding.
void weldIdenticalVertices(ImportedMesh* mesh);

// A position with -0 turned into +0, so that the two zeros weld.
inline float weldableCoordinate(float value) {
    return value + 0.0f;
}

}  // namespace mellarin
