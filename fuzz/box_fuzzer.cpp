// Fuzz target for kel_bake_box: three floats of any bits. The counts never change, every
// minimum is the maximum with only the sign bit flipped, and each half-extent is the larger of
// 0.0001 and the dimension (the bound for NaN), halved.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "mellarin_core.h"

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void check(bool condition, const char* what, int axis) {
    if (!condition) {
        std::fprintf(stderr, "box fuzzer: %s (axis %d)\n", what, axis);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mellarin::fuzz::FuzzInput in(data, size);
    float dims[3];
    for (float& d : dims) {
        const uint32_t bits = in.u32();
        std::memcpy(&d, &bits, sizeof d);
    }
    const kel_box_info info = kel_bake_box(dims[0], dims[1], dims[2]);
    check(info.vertex_count == 24, "vertex_count is not 24", -1);
    check(info.triangle_count == 12, "triangle_count is not 12", -1);
    for (int axis = 0; axis < 3; ++axis) {
        const float d = dims[axis];
        const float expected = (0.0001f < d ? d : 0.0001f) * 0.5f;
        const float max = info.bounds_max[axis];
        check(bitsOf(max) == bitsOf(expected), "half-extent is not max(0.0001, d) * 0.5", axis);
        check(bitsOf(info.bounds_min[axis]) == (bitsOf(max) ^ 0x80000000u),
              "bounds_min is not the exact negation of bounds_max", axis);
    }
    return 0;
}
