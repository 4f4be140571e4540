// The big models of the import and thumbnail benchmarks: a displaced sphere written as a
// binary STL triangle soup, as bench/make_big_stl.py writes it, and the peak memory figures
// of the benchmark and of its import children.
#pragma once

#include <cstdint>
#include <string>

namespace mellarin_bench {

// The same surface as make_big_stl.py: a latitude/longitude grid whose radius ripples, with
// the seam and the poles sharing their positions exactly, written as a triangle soup.
void writeDisplacedSphere(const std::string& path, uint64_t triangles);

// This process's peak resident memory so far, in MiB (VmHWM).
double peakOfSelfMb();

// Forgets this process's peak, so that the next figure is that of what follows.
void resetPeakOfSelf();

// The peak resident memory of the largest child waited for so far, in MiB.
double peakOfChildrenMb();

}  // namespace mellarin_bench
