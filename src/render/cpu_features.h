// Which instruction sets this CPU runs, for the render plan.
#pragma once

namespace mellarin {

// True when this CPU runs AVX2 and FMA and the OS saves the YMM registers (cpuid + xgetbv,
// asked anew on every call: the library keeps no state).
bool cpuSupportsAvx2Fma();

}  // namespace mellarin
