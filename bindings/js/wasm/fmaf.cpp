// fmaf for the modules. The library's scalar code fuses with std::fma, which is fmaf here;
// wasi-libc's rounds the double sum a second time on many of the halfway points between floats
// that the exact sum lies just off (fmaf_sweep.c shows them, next to glibc's, which the native
// library runs on). fmaViaDouble is correctly rounded for every operand ([exactness L2],
// checked against glibc's fmaf by tests/math/lanes_fma_test.cpp), so the module gives it.
#include <cstdint>
#include <cstring>

#include "math/lanes/fma_rounded.h"

extern "C" float fmaf(float a, float b, float c) {
    // The common sum first, as the SIMD128 lanes take it: rounding the double sum to float is
    // already fmaf's number unless the sum lies on a float halfway pattern or below 2^-126
    // (zero, which is exact, left out), the only sums fmaViaDouble corrects.
    const double sum = static_cast<double>(a) * static_cast<double>(b) + static_cast<double>(c);
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    if ((bits & 0x1FFFFFFFull) != 0x10000000ull && magnitude - 1 >= 0x3810000000000000ull - 1) {
        return static_cast<float>(sum);
    }
    return mellarin::lanes::fmaViaDouble(a, b, c);
}
