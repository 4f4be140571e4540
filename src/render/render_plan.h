// The plan of one render call: which renderer paints it, with which instruction set, and how
// its shadow batches take the triangles. Made once per call by planRender from the call's
// inputs; the exported call, the tests, the fuzzer and the benchmarks all go through it (a
// test asks for a field, planRender decides whether the call allows it). Every plan gives the
// same bytes and counters; plans differ only in the work done.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "mellarin_core.h"
#include "render/camera.h"

namespace mellarin {

enum class Renderer : int32_t {
    kBest,           // in a request only: the triangle-major renderer where it takes the call
    kWalk,           // one ray per pixel against every triangle, the reference
    kLaneWalk,       // the walk eight triangles at a time, for every input
    kTriangleMajor,  // each triangle to the pixels its proven footprint covers
};

enum class InstructionSet : int32_t {
    kBest,    // in a request only: AVX2 where this CPU runs it
    kScalar,  // portable kernels
    kAvx2,    // AVX2 + FMA kernels
};

enum class ShadowStrategy : int32_t {
    kChosen,      // from the mesh's order and the output buffer's room, per call
    kLeaves,      // in index order, leaf by leaf
    kLightOrder,  // sorted across the light wherever the room allows, then as chosen
    // queued region by region across the light wherever the room allows, in regions of a few
    // rays (so that small pictures have several), else as chosen
    kLightRegions,
};

struct RenderPlan {
    Renderer renderer = Renderer::kBest;
    InstructionSet instructions = InstructionSet::kBest;
    ShadowStrategy shadows = ShadowStrategy::kChosen;
};

// The plan for an accepted call (camera set up, background filled), never kBest in a field.
// `request` is what the caller asks for; the call may overrule it, never the other way round:
// - the walk whenever the output buffer overlaps an input (a pixel's write could change what
//   a later ray reads, and the other renderers keep working state in the buffer);
// - the triangle-major renderer only where its limits hold (triangle_major::takesCall), else
//   the lane walk;
// - AVX2 only where this CPU runs it and the OS saves its registers (asked here, once per
//   call: the answer costs a few microseconds under a hypervisor), else scalar.
// The shadow strategy is taken as asked; only the triangle-major renderer reads it.
RenderPlan planRender(const MeshView& mesh, const kel_render_params& params, const uint8_t* rgba,
                      int32_t width, int32_t height, const RenderSetup& setup,
                      RenderPlan request = RenderPlan{});

}  // namespace mellarin
