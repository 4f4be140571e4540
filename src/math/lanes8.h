// The lane type the kernels are written over: eight float lanes (F), eight int lanes (I) and
// a lane mask (M) with the same operations on every instruction set, each lane doing the
// scalar code's IEEE operation (fused multiply-adds rounded once). A translation unit includes
// this header once, for the instruction set it is compiled for: MELLARIN_LANES_AVX2 before
// including it selects AVX2 + FMA (functions carry the target attribute); otherwise NEON on
// AArch64, SIMD128 where the WebAssembly build enables it, and plain arrays elsewhere. Why a
// kernel over it gives the scalar code's bits: [exactness L1] (docs/exactness.md).
#pragma once

#include "math/vec3.h"

// Each form lives in a namespace of its own (so that no two translation units define the same
// function differently); lanes8 names the one of this unit.
#if defined(MELLARIN_LANES_AVX2)
#include "math/lanes/lanes8_avx2.h"
#define MELLARIN_LANES_NAMESPACE lanes8_avx2
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include "math/lanes/lanes8_neon.h"
#define MELLARIN_LANES_NAMESPACE lanes8_neon
#elif defined(__wasm_simd128__)
#include "math/lanes/lanes8_simd128.h"
#define MELLARIN_LANES_NAMESPACE lanes8_simd128
#else
#include "math/lanes/lanes8_scalar.h"
#define MELLARIN_LANES_NAMESPACE lanes8_scalar
#endif

namespace mellarin {
namespace MELLARIN_LANES_NAMESPACE {
#include "math/lanes/vec3_lanes.inl"
}  // namespace MELLARIN_LANES_NAMESPACE
namespace lanes8 = MELLARIN_LANES_NAMESPACE;
}  // namespace mellarin
