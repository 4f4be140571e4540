// The frame of a render call: size clamp, validation, background fill, hand-over to the
// renderer of the call's plan, result. The exported call runs it with the default request;
// tests, fuzzers and benchmarks ask for the plan fields they check, so that every oracle has
// exactly the exported call's frame around it.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "mellarin_core.h"
#include "render/render_plan.h"

namespace mellarin {

// kel_render_mesh_rgba on a mesh view, with the plan planRender makes from `request`.
kel_render_stats renderFrame(const MeshView& mesh, const kel_render_params* params, uint8_t* rgba,
                             int32_t rgba_size, RenderPlan request = RenderPlan{});

}  // namespace mellarin
