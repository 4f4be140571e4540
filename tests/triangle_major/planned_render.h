// The library's call with a requested plan (renderer, instruction set, shadow strategy), for
// tests that hold one plan's picture and counters to another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/render_frame.h"
#include "geometry/mesh_view.h"
#include "mellarin_core.h"
#include "render/render_plan.h"

namespace mellarin_test {

inline std::vector<uint8_t> renderPlanned(const mellarin::MeshView& mesh,
                                          const kel_render_params& params,
                                          mellarin::RenderPlan request, kel_render_stats* stats) {
    std::vector<uint8_t> rgba(4 * static_cast<size_t>(params.width) *
                              static_cast<size_t>(params.height));
    *stats = mellarin::renderFrame(mesh, &params, rgba.data(), static_cast<int32_t>(rgba.size()),
                                   request);
    return rgba;
}

}  // namespace mellarin_test
