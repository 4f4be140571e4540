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
// differ only in the work done. A forced path never refuses an input:
//   kAutomatic    what the exported call does: the tiled renderer where it applies
//                 (accel::tiledRenderApplies), with the AVX2 kernels when this CPU runs them
//                 (accel::cpuSupportsAvx2Fma), else the scalar kernels; otherwise the walk.
//   kWalk         the per-ray walk, always.
//   kTiledScalar  the tiled renderer with the scalar kernels where it applies, else the walk.
//   kTiledAvx2    the tiled renderer with the AVX2 kernels where it applies; on a CPU without
//                 AVX2 and FMA (or not x86 at all) the scalar kernels instead, so a caller that
//                 means to test the AVX2 kernels asks accel::cpuSupportsAvx2Fma() first. Where
//                 the tiled renderer does not apply, the walk.
enum class RenderPath { kAutomatic, kWalk, kTiledScalar, kTiledAvx2 };

// kel_render_mesh_rgba on a mesh view, with the render path chosen by the caller.
kel_render_stats renderFrame(const MeshView& mesh, const kel_render_params* params, uint8_t* rgba,
                             int32_t rgba_size, RenderPath path);

}  // namespace mellarin
