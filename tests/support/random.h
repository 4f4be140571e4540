// The one random generator of the tests: splitmix64, small, seedable and the same sequence on
// every platform and compiler, so a failing seed reproduces anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mellarin::test {

struct Rng {
    uint64_t state;

    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1), from 53 random bits.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // In [lo, hi) (up to the rounding to float), through double.
    float uniform(float lo, float hi) {
        const double unit = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        return static_cast<float>(static_cast<double>(lo) + static_cast<double>(hi - lo) * unit);
    }
    double real(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int32_t range(int32_t lo, int32_t hi) {  // inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
    bool chance(double p) {
        return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0) < p;
    }
    template <class T, size_t N>
    const T& pick(const T (&table)[N]) {
        return table[below(static_cast<int32_t>(N))];
    }
};

}  // namespace mellarin::test
