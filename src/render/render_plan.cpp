/*
 * Settles a requested plan in order: overlap between output and inputs forces the walk, then the
 * call's limits pick the renderer, then the CPU picks the kernels.
 */
#include "render/render_plan.h"

#include "render/cpu_features.h"
#include "render/output_overlap.h"
#include "render/triangle_major/renderer_triangle_major.h"

namespace mellarin {

RenderPlan planRender(const MeshView& mesh, const kel_render_params& params, const uint8_t* rgba,
                      int32_t width, int32_t height, const RenderSetup& setup, RenderPlan request) {
    // Copying the request carries its shadow strategy through; both other fields are overwritten
    // on every path, so no kBest survives in them.
    RenderPlan plan = request;
    if (request.renderer == Renderer::kWalk ||
        outputOverlapsInputs(mesh, params, rgba, width, height)) {
        plan.renderer = Renderer::kWalk;
        plan.instructions = InstructionSet::kScalar;  // the walk has no kernels
        return plan;
    }
    const bool fast_asked =
        request.renderer == Renderer::kBest || request.renderer == Renderer::kTriangleMajor;
    // An explicit kLaneWalk request short-circuits past takesCall.
    plan.renderer = fast_asked && triangle_major::takesCall(mesh, setup, width, height)
                        ? Renderer::kTriangleMajor
                        : Renderer::kLaneWalk;
    // kBest and kAvx2 act alike here: either yields scalar kernels when the CPU test fails.
    plan.instructions = request.instructions != InstructionSet::kScalar && cpuSupportsAvx2Fma()
                            ? InstructionSet::kAvx2
                            : InstructionSet::kScalar;
    return plan;
}

}  // namespace mellarin
