// The hash of the flat weld tables: keys are runs of 32-bit words (float bits, indices), and
// the tables take the low bits, so the last steps spread every word into them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mellarin {

inline uint64_t hashWords(const uint32_t* words, size_t count) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < count; ++i) {
        h ^= words[i];
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

}  // namespace mellarin
