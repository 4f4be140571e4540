// Asking the memory system ahead of time for what shading a group of held pixels will read:
// the holders' index triples, then their corners' positions, normals and colours. Pixels are
// shaded in screen order, so on a large mesh each holder's data lies somewhere else in memory
// and the kernel's gathers would otherwise wait for every one of those reads in turn.
// A prefetch changes no value and cannot fault; a vertex number past an array asks for the
// array's first triple instead, and a missing array for nothing.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"

namespace mellarin {
namespace triangle_major {

// Asks for the cache line at `address`. Written as an instruction the compiler keeps: GCC 12
// drops __builtin_prefetch calls it has inlined into loops with a branch or a second prefetch.
inline void prefetchLine(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetcht0 (%0)" : : "r"(address));
#elif defined(__aarch64__)
    __asm__ volatile("prfm pldl1keep, [%0]" : : "r"(address));
#else
    __builtin_prefetch(address, 0, 3);
#endif
}

// The triple of vertex number `index` in an array of `count` floats, where readVec3 reads it.
inline const float* tripleToFetch(const float* data, int32_t count, uint32_t index) {
    const uint32_t last = data != nullptr && count >= 3 ? static_cast<uint32_t>(count / 3 - 1) : 0u;
    return data + static_cast<int64_t>(index <= last ? index : 0u) * 3;
}

// The index triples of triangles[0, n).
inline void prefetchHolderIndices(const MeshView& mesh, const uint32_t* triangles) {
    for (int32_t i = 0; i < 8; ++i) {
        prefetchLine(mesh.indices + static_cast<int64_t>(triangles[i]) * 3);
    }
}

// Every attribute of every corner of triangles[0, n), reading their index triples (held
// pixels' holders are whole triangles of the index list).
inline void prefetchHolderCorners(const MeshView& mesh, const uint32_t* triangles) {
    for (int32_t i = 0; i < 8; ++i) {
        const uint32_t* corner = mesh.indices + static_cast<int64_t>(triangles[i]) * 3;
        for (int32_t c = 0; c < 3; ++c) {
            prefetchLine(tripleToFetch(mesh.positions, mesh.position_count, corner[c]));
            prefetchLine(tripleToFetch(mesh.normals, mesh.normal_count, corner[c]));
            prefetchLine(tripleToFetch(mesh.colors, mesh.color_count, corner[c]));
        }
    }
}

}  // namespace triangle_major
}  // namespace mellarin
