/*
 * Gives each distinct record of 32-bit words an index through a linearly probed hash table, and
 * uses those indices to shrink a mesh to its distinct vertices. The records lie end to end in one
 * vector, while a slot holds just half a hash and an index plus one, so the table can be rebuilt
 * from the records alone. A lookup ends at an empty slot, so insert makes room before it adds a
 * record. The mesh weld turns each vertex into a record, notes the index it gets, then compacts
 * the attribute arrays and rewrites the triangles.
 */
#include "meshprep/vertex_weld.h"

#include <cstring>

#include "meshprep/weld_slots.h"
#include "meshprep/word_hash.h"

namespace mellarin {
namespace {

// A power of two, so that count - 1 can serve as the probe mask, and at least twice the vertices:
// 512 give 1024 slots, 513 give 2048.
size_t tableSizeFor(size_t vertices) {
    size_t size = 1024;
    while (size < 2 * vertices) size *= 2;
    return size;
}

}  // namespace

void VertexWelder::FreeSlots::operator()(uint64_t* slots) const {
    freeWeldSlots(slots);
}

void VertexWelder::allocateSlots(size_t count) {
    // Freed before the new table is allocated, so that the two never take up memory together;
    // grow() refills from records_, not from the old slots.
    slots_.reset();
    slots_.reset(allocateWeldSlots(count));
    slot_count_ = count;
    mask_ = count - 1;
}

VertexWelder::VertexWelder(size_t width, size_t expected) : width_(width) {
    allocateSlots(tableSizeFor(expected));
    records_.reserve(expected * width);
}

bool VertexWelder::sameRecord(uint32_t index, const uint32_t* record) const {
    const uint32_t* stored = &records_[size_t(index) * width_];
    for (size_t i = 0; i < width_; ++i) {
        if (stored[i] != record[i]) return false;
    }
    return true;
}

size_t VertexWelder::slotOf(const uint32_t* record, uint64_t hash) const {
    // The slot keeps the hash's high half beside the index: most probes that miss are told
    // apart there, without a visit to the record.
    const uint64_t tag = hash & 0xffffffff00000000ull;
    size_t slot = static_cast<size_t>(hash) & mask_;
    for (;;) {
        const uint64_t entry = slots_[slot];
        if (entry == 0) return slot;
        if ((entry & 0xffffffff00000000ull) == tag &&
            sameRecord(static_cast<uint32_t>(entry) - 1, record)) {
            return slot;
        }
        slot = (slot + 1) & mask_;
    }
}

uint64_t VertexWelder::hash(const uint32_t* record) const {
    return hashWords(record, width_);
}

uint32_t VertexWelder::insert(const uint32_t* record, uint64_t hash) {
    size_t slot = slotOf(record, hash);
    if (slots_[slot] != 0) return static_cast<uint32_t>(slots_[slot]) - 1;
    const size_t index = size();
    // The table stays at most half full, so that probes stay short.
    if (2 * (index + 1) > slot_count_) {
        grow();
        // The slot found before belongs to the old table and mask.
        slot = slotOf(record, hash);
    }
    records_.insert(records_.end(), record, record + width_);
    slots_[slot] = (hash & 0xffffffff00000000ull) | (index + 1);
    return static_cast<uint32_t>(index);
}

void VertexWelder::grow() {
    allocateSlots(slot_count_ * 2);
    const size_t count = size();
    // The stored records are already distinct, so each takes the first free slot without being
    // compared.
    for (size_t v = 0; v < count; ++v) {
        const uint64_t hash = hashWords(&records_[v * width_], width_);
        size_t slot = static_cast<size_t>(hash) & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = (hash & 0xffffffff00000000ull) | (v + 1);
    }
}

// No insert may follow, since there are no slots left to probe.
void VertexWelder::dropTable() {
    slots_.reset();
    slot_count_ = 0;
    mask_ = 0;
}

void weldIdenticalVertices(ImportedMesh* mesh) {
    ImportedMesh& m = *mesh;
    const size_t count = m.vertexCount();
    if (count == 0) return;
    // Position, normal, colour and the colour flag: ten words.
    constexpr size_t kWidth = 10;
    VertexWelder welder(kWidth, count);
    std::vector<uint32_t> remap(count);
    // Without normals and colours the weld is one by position alone.
    bool by_position = true;
    for (size_t v = 0; v < count; ++v) {
        float values[9];
        for (size_t c = 0; c < 3; ++c) {
            values[c] = weldableCoordinate(m.positions[3 * v + c]);
            values[3 + c] = m.normals[3 * v + c];
            // Without the flag the colour counts as zero, so leftover colour values do not keep
            // two uncoloured vertices apart.
            values[6 + c] = m.has_color[v] ? m.colors[3 * v + c] : 0.0f;
        }
        uint32_t record[kWidth];
        std::memcpy(record, values, sizeof values);
        record[9] = m.has_color[v];
        // One nonzero word in any vertex clears this for the whole mesh, even the sign bit of a -0
        // normal.
        for (size_t w = 3; w < kWidth; ++w) by_position = by_position && record[w] == 0;
        remap[v] = welder.insert(record);
    }
    m.positions_distinct = by_position;
    const size_t welded = welder.size();
    if (welded == count) return;
    // Every kept vertex is the first of its kind, so its attributes move down in place.
    size_t next = 0;
    for (size_t v = 0; v < count; ++v) {
        // Indices follow first appearance, so a vertex is the first of its kind exactly when its
        // index is the next one due. With remap 0, 1, 0, 2 the third vertex is skipped and the
        // fourth moves down to place 2.
        if (remap[v] != next) continue;
        if (next != v) {
            std::memmove(&m.positions[3 * next], &m.positions[3 * v], 3 * sizeof(float));
            std::memmove(&m.normals[3 * next], &m.normals[3 * v], 3 * sizeof(float));
            std::memmove(&m.colors[3 * next], &m.colors[3 * v], 3 * sizeof(float));
            m.has_color[next] = m.has_color[v];
        }
        ++next;
    }
    m.positions.resize(3 * welded);
    m.normals.resize(3 * welded);
    m.colors.resize(3 * welded);
    m.has_color.resize(welded);
    m.positions.shrink_to_fit();
    m.normals.shrink_to_fit();
    m.colors.shrink_to_fit();
    m.has_color.shrink_to_fit();
    for (uint32_t& index : m.indices) index = remap[index];
}

}  // namespace mellarin
