/*
 * Writes a rippled sphere of roughly the requested triangle count straight to disk, and reads peak
 * memory figures from the Linux kernel. The facets are streamed one at a time, so the mesh is
 * never held in memory and adds little to the peak measured later.
 */
#include "bench/big_model.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace mellarin_bench {

void writeDisplacedSphere(const std::string& path, uint64_t triangles) {
    // The count is approximate: 1000000 gives 1000 segments and 500 rings, exactly 1000000
    // triangles, but 10000000 gives 3162 and 1581, so 9998244. The minimums make 64 the smallest
    // count.
    const uint64_t segments = std::max<uint64_t>(8, uint64_t(std::sqrt(double(triangles))));
    const uint64_t rings = std::max<uint64_t>(4, triangles / (2 * segments));
    auto point = [&](uint64_t ring, uint64_t segment, float out[3]) {
        // Computing the angle 2 pi would round differently from 0 and leave the seam open.
        if (segment == segments) segment = 0;
        // The radius depends on the segment angle even at the poles, so without this each segment
        // would have its own pole point.
        if (ring == 0 || ring == rings) segment = 0;
        const double t = M_PI * double(ring) / double(rings);
        const double p = 2.0 * M_PI * double(segment) / double(segments);
        const double r = 1.0 + 0.08 * std::sin(7.0 * t) * std::cos(5.0 * p) +
                         0.03 * std::sin(23.0 * p + 3.0 * t);
        out[0] = float(r * std::sin(t) * std::cos(p));
        out[1] = float(r * std::sin(t) * std::sin(p));
        out[2] = float(r * std::cos(t));
    };
    std::ofstream file(path, std::ios::binary);
    char header[80] = "displaced sphere";
    file.write(header, sizeof header);
    const uint32_t count = uint32_t(2 * rings * segments);
    file.write(reinterpret_cast<const char*>(&count), 4);
    // The normal (bytes 0 to 11) and the attribute count (bytes 48 and 49) stay zero in every
    // record.
    std::vector<char> record(50, 0);
    auto facet = [&](const float a[3], const float b[3], const float c[3]) {
        std::memcpy(&record[12], a, 12);
        std::memcpy(&record[24], b, 12);
        std::memcpy(&record[36], c, 12);
        file.write(record.data(), 50);
    };
    for (uint64_t i = 0; i < rings; ++i) {
        for (uint64_t j = 0; j < segments; ++j) {
            float a[3], b[3], c[3], d[3];
            point(i, j, a);
            point(i + 1, j, b);
            point(i + 1, j + 1, c);
            point(i, j + 1, d);
            // One of the two facets has no area in the first and last ring; it is written all the
            // same, so the count in the header holds.
            facet(a, b, c);
            facet(a, c, d);
        }
    }
}

double peakOfSelfMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value follows the six characters of the label and is in KiB: 2048 reads as 2.0.
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

void resetPeakOfSelf() {
    // Writing 5 to clear_refs sets the peak back to the present size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakOfChildrenMb() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace mellarin_bench
