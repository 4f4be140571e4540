// Run-time choice of the AVX2 kernels. Asked anew on every render call (a few cpuid
// instructions): the library keeps no cached answer, and does not rely on the compiler
// runtime's CPU-feature table, which a static constructor fills in.
#include "render/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace mellarin {
namespace {

// XCR0 through xgetbv: bits 1 (SSE state) and 2 (AVX state) tell that the OS saves the YMM
// registers on a context switch. Only valid when CPUID reports OSXSAVE.
uint64_t readXcr0() {
    uint32_t eax = 0;
    uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

}  // namespace

bool cpuSupportsAvx2Fma() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool fma = (ecx & bit_FMA) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    if (!fma || !avx || !osxsave) {
        return false;
    }
    if ((readXcr0() & 0x6u) != 0x6u) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & bit_AVX2) != 0;
}

}  // namespace mellarin

#else

namespace mellarin {

bool cpuSupportsAvx2Fma() {
    return false;
}

}  // namespace mellarin

#endif
