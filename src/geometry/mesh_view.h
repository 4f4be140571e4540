// The caller's mesh as the library sees it: the eight values of the exported call, always
// together and in the call's order. Built once at the exported call and passed by reference
// to every renderer and query; it owns nothing, so it is valid only for the call.
#pragma once

#include <cstdint>

namespace mellarin {

struct MeshView {
    const float* positions;
    int32_t position_count;
    const float* normals;
    int32_t normal_count;
    const float* colors;
    int32_t color_count;
    const uint32_t* indices;
    int32_t index_count;
};

}  // namespace mellarin
