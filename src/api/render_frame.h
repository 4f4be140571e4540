// The frame of a render call: size clamp, validation, background fill, hand-over to a render
// path, result. The exported call runs it with the automatic choice; tests, fuzzers and
// benchmarks run it with the path they check, so that every oracle has exactly the exported
// call's frame around it.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "mellarin_core.h"

namespace mellarin {

// Which renderer paints an accepted call. Every path gives the same bytes and counters; they
// differ only in the work done. A forced path never refuses an input, and every path but the
// walk hands a call whose output buffer overlaps an input to the walk:
//   kAutomatic            what the exported call does: the triangle-major renderer where it
//                         applies (triangle_major::triangleMajorApplies), with the best kernel
//                         table this CPU runs (accel::cpuSupportsAvx2Fma, asked once per call);
//                         otherwise the lane walk with the matching table of its own.
//   kWalk                 the per-ray walk, always.
//   kTriangleMajorScalar  the triangle-major renderer with the scalar kernels where it
//                         applies, else the lane walk with its scalar kernels.
//   kTriangleMajorAvx2    the same with the AVX2 kernels of both; on a CPU without AVX2 and FMA
//                         (or not x86 at all) the scalar kernels instead, so a caller that means
//                         to test the AVX2 kernels asks accel::cpuSupportsAvx2Fma() first.
//   kTriangleMajorLeavesScalar, kTriangleMajorLeavesAvx2
//                         as kTriangleMajorScalar and kTriangleMajorAvx2, with shadow batches
//                         that stream leaf by leaf whatever the mesh's order.
//   kTriangleMajorLightOrderScalar, kTriangleMajorLightOrderAvx2
//                         as kTriangleMajorScalar and kTriangleMajorAvx2, with the triangles
//                         sorted across the light for the shadow batches whenever the output
//                         buffer has room for them, whatever the mesh's order.
//   kLaneWalkScalar       the lane walk with its scalar kernels, always.
//   kLaneWalkAvx2         the lane walk with its AVX2 kernels (as kTriangleMajorAvx2 on a CPU
//                         without them).
enum class RenderPath {
    kAutomatic,
    kWalk,
    kTriangleMajorScalar,
    kTriangleMajorAvx2,
    kTriangleMajorLeavesScalar,
    kTriangleMajorLeavesAvx2,
    kTriangleMajorLightOrderScalar,
    kTriangleMajorLightOrderAvx2,
    kLaneWalkScalar,
    kLaneWalkAvx2
};

// kel_render_mesh_rgba on a mesh view, with the render path chosen by the caller.
kel_render_stats renderFrame(const MeshView& mesh, const kel_render_params* params, uint8_t* rgba,
                             int32_t rgba_size, RenderPath path);

}  // namespace mellarin
