/*
 * Gives each distinct fixed-width key an id in first-seen order, and groups vertices by position
 * with those ids. Keys and hashes lie in id order in two flat arrays while the probed slots hold
 * only id + 1, so growing rebuilds the slots without touching the keys. A mesh marked as having
 * distinct positions skips the table and numbers its vertices directly.
 */
#include "meshprep/position_weld.h"

#include <cstring>
#include <numeric>

#include "meshprep/word_hash.h"

namespace mellarin {

FlatKeyTable::FlatKeyTable(size_t words, size_t expected) : words_(words) {
    // A power of two, so that masking wraps a probe, and at least twice the expected keys: 100
    // expected give 256 slots.
    size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    mask_ = capacity - 1;
    slots_.assign(capacity, 0);
    keys_.reserve(expected * words);
    hashes_.reserve(expected);
}

void FlatKeyTable::grow() {
    const size_t capacity = 2 * (mask_ + 1);
    mask_ = capacity - 1;
    slots_.assign(capacity, 0);
    // The stored keys are all different, so the first empty slot will do without comparing.
    for (size_t id = 0; id < count_; ++id) {
        size_t s = size_t(hashes_[id]) & mask_;
        while (slots_[s] != 0) s = (s + 1) & mask_;
        slots_[s] = uint32_t(id + 1);
    }
}

uint32_t FlatKeyTable::idOf(const uint32_t* key, bool* inserted) {
    const uint64_t h = hashWords(key, words_);
    size_t s = size_t(h) & mask_;
    while (slots_[s] != 0) {
        const uint32_t id = slots_[s] - 1;
        if (hashes_[id] == h && std::memcmp(&keys_[size_t(id) * words_], key, words_ * 4) == 0) {
            if (inserted != nullptr) *inserted = false;
            return id;
        }
        s = (s + 1) & mask_;
    }
    const uint32_t id = uint32_t(count_++);
    slots_[s] = id + 1;
    keys_.insert(keys_.end(), key, key + words_);
    hashes_.push_back(h);
    if (inserted != nullptr) *inserted = true;
    // Comes after the hash is stored, because grow() reads hashes_ for every id below count_.
    // Staying at most half full also guarantees that probing meets an empty slot.
    if (2 * count_ > mask_ + 1) grow();
    return id;
}

std::vector<uint32_t> weldPositions(const float* positions, size_t vertex_count, size_t* distinct) {
    FlatKeyTable table(3, vertex_count);
    std::vector<uint32_t> ids(vertex_count);
    for (size_t v = 0; v < vertex_count; ++v) {
        uint32_t key[3];
        for (size_t i = 0; i < 3; ++i) {
            // -0 compares equal to 0 and becomes +0; a NaN does not and keeps its bits.
            const float c = positions[3 * v + i] == 0.0f ? 0.0f : positions[3 * v + i];
            std::memcpy(&key[i], &c, 4);
        }
        ids[v] = table.idOf(key, nullptr);
    }
    if (distinct != nullptr) *distinct = table.size();
    return ids;
}

PositionGroups groupPositions(const ImportedMesh& mesh) {
    PositionGroups groups;
    if (mesh.positions_distinct) {
        groups.id.resize(mesh.vertexCount());
        std::iota(groups.id.begin(), groups.id.end(), 0u);
        groups.count = groups.id.size();
    } else {
        groups.id = weldPositions(mesh.positions.data(), mesh.vertexCount(), &groups.count);
    }
    return groups;
}

}  // namespace mellarin
