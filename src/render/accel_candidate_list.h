// The region's list of candidate triangles, stored in two bytes per entry. Triangles enter in
// increasing index order, so an index is kept as its low 16 bits, and a short table records
// where in the list the high bits change (a new run begins). Compared with four bytes per
// entry, twice as many candidates fit in the same stack, so regions are larger and the mesh is
// streamed fewer times. A list is full when either its entries or its runs are used up; the
// caller treats both alike (split the region or flush the list).
#pragma once

#include <cstdint>

#include "render/accel_config.h"

namespace mellarin {
namespace accel {

struct CandidateList {
    uint16_t low[kRegionListCapacity];
    // Run r covers entries [run_start[r], run_start[r + 1]) (the last one up to count), whose
    // indices all have the high bits run_high[r].
    uint16_t run_start[kRegionListRuns];
    uint16_t run_high[kRegionListRuns];
    int32_t count;
    int32_t runs;
};

static_assert(kRegionListCapacity <= 65535, "entry positions fit in 16 bits");

inline void clearList(CandidateList& list) {
    list.count = 0;
    list.runs = 0;
}

// Appends `triangle`, which is larger than every index in the list. Returns false (and changes
// nothing) when the list has no room for it.
inline bool appendToList(CandidateList& list, uint32_t triangle) {
    const uint16_t high = static_cast<uint16_t>(triangle >> 16);
    if (list.count == kRegionListCapacity) {
        return false;
    }
    if (list.runs == 0 || list.run_high[list.runs - 1] != high) {
        if (list.runs == kRegionListRuns) {
            return false;
        }
        list.run_start[list.runs] = static_cast<uint16_t>(list.count);
        list.run_high[list.runs] = high;
        list.runs += 1;
    }
    list.low[list.count] = static_cast<uint16_t>(triangle & 0xFFFFu);
    list.count += 1;
    return true;
}

// Calls fn(triangle) for every entry, in list order (increasing index).
template <class Fn>
void forEachInList(const CandidateList& list, Fn fn) {
    for (int32_t r = 0; r < list.runs; ++r) {
        const int32_t end = r + 1 < list.runs ? list.run_start[r + 1] : list.count;
        const uint32_t high = static_cast<uint32_t>(list.run_high[r]) << 16;
        for (int32_t i = list.run_start[r]; i < end; ++i) {
            fn(high | list.low[i]);
        }
    }
}

}  // namespace accel
}  // namespace mellarin
