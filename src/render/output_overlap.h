// Whether the output buffer shares bytes with anything the call reads after the background
// fill. The triangle-major renderer keeps working state in the buffer, so it may only run when
// no such byte is shared; otherwise the walk (which writes each pixel once, in order) runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/mesh_view.h"
#include "mellarin_core.h"

namespace mellarin {

// Address ranges compared as integers (pointers into unrelated objects may not be compared
// directly). A range of count <= 0 elements, or with a null start, is empty.
inline bool rangesOverlap(const void* a, int64_t a_bytes, const void* b, int64_t b_bytes) {
    if (a == nullptr || b == nullptr || a_bytes <= 0 || b_bytes <= 0) {
        return false;
    }
    const uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
    const uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
    return a0 < b0 + static_cast<uintptr_t>(b_bytes) && b0 < a0 + static_cast<uintptr_t>(a_bytes);
}

// The first width * height * 4 bytes of rgba against the mesh arrays (their stated counts)
// and the parameter record.
inline bool outputOverlapsInputs(const MeshView& mesh, const kel_render_params& params,
                                 const uint8_t* rgba, int32_t width, int32_t height) {
    const int64_t out = static_cast<int64_t>(width) * height * 4;
    const int64_t f = static_cast<int64_t>(sizeof(float));
    return rangesOverlap(rgba, out, mesh.positions, f * mesh.position_count) ||
           rangesOverlap(rgba, out, mesh.normals, f * mesh.normal_count) ||
           rangesOverlap(rgba, out, mesh.colors, f * mesh.color_count) ||
           rangesOverlap(rgba, out, mesh.indices,
                         static_cast<int64_t>(sizeof(uint32_t)) * mesh.index_count) ||
           rangesOverlap(rgba, out, &params, static_cast<int64_t>(sizeof(params)));
}

}  // namespace mellarin
