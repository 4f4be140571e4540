// Four double lanes (D) and their lane mask (DM), with the same operations on every
// instruction set, each lane doing the scalar code's IEEE double operation (nothing fused):
// the lane type of the kernels that work in double (footprints, row spans, shadow reaches).
// Selected as lanes8.h selects its type: MELLARIN_LANES_AVX2 before including it selects
// AVX2; otherwise NEON on AArch64, SIMD128 where the WebAssembly build enables it, and plain
// arrays elsewhere. Why a kernel over it gives the scalar code's bits: [exactness L1].
#pragma once

#if defined(MELLARIN_LANES_AVX2)
#include "math/lanes/lanes4d_avx2.h"
#define MELLARIN_LANES4D_NAMESPACE lanes4d_avx2
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include "math/lanes/lanes4d_neon.h"
#define MELLARIN_LANES4D_NAMESPACE lanes4d_neon
#elif defined(__wasm_simd128__)
#include "math/lanes/lanes4d_simd128.h"
#define MELLARIN_LANES4D_NAMESPACE lanes4d_simd128
#else
#include "math/lanes/lanes4d_scalar.h"
#define MELLARIN_LANES4D_NAMESPACE lanes4d_scalar
#endif

namespace mellarin {
namespace lanes4d = MELLARIN_LANES4D_NAMESPACE;
}  // namespace mellarin
