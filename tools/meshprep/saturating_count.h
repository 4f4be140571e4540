// Sums and products of the counts and lengths a file claims, which stop at 2^62 instead of
// wrapping: a claim near 2^64 must compare as more than any file holds, never as a small number.
#pragma once

#include <cstdint>

namespace mellarin::saturating {

constexpr uint64_t kSaturated = uint64_t(1) << 62;

inline uint64_t add(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;  // wraps exactly when it comes out below a
    return sum < a || sum >= kSaturated ? kSaturated : sum;
}

inline uint64_t multiply(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSaturated / b ? kSaturated : a * b;
}

}  // namespace mellarin::saturating
