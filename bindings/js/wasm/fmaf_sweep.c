/*
 * fmaf on operand families where a correctly rounded result is hardest to get (the exact
 * a * b + c just off a halfway point between two floats: normal results, results below the
 * smallest normal float, results next to FLT_MAX), and on random bit patterns, built once
 * against glibc and once for WebAssembly (with the module's fmaf, and with wasi-libc's for the
 * record), so that the maths libraries can be compared case by case.
 *
 *   mellarin_fmaf_sweep                  one line per family: "<family> <cases> <FNV-1a of the
 *                                        results>" (NaN results hashed as one NaN)
 *   mellarin_fmaf_sweep values FAMILY N  the first N cases of a family, one a line:
 *                                        "<a bits> <b bits> <c bits> <result bits>"
 */
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sweep_float_bits.h"

enum { kFamilies = 4, kCases = 2000000 };
static const char* const kNames[kFamilies] = {"random", "halfway-normal", "halfway-subnormal",
                                              "halfway-max"};

/* Keeps the call a real one to the maths library, whatever the optimiser knows about fmaf. */
static float (*volatile fused)(float, float, float) = fmaf;

static uint64_t state;
static uint64_t next(void) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* Case `i` of `family`: for the halfway families c of that kind and a * b plus or minus half an
 * ulp of c times 1 - m^2 2^-46, so that the double sum lands on the halfway point while the
 * exact one lies a little on c's side of it. */
static void operands(int family, float* a, float* b, float* c) {
    if (family == 0) {
        *a = floatFromBits((uint32_t)next());
        *b = floatFromBits((uint32_t)next());
        *c = floatFromBits((uint32_t)next());
        return;
    }
    uint32_t c_bits = (uint32_t)next() & 0xFF7FFFFFu;
    if (family == 2) c_bits &= 0x807FFFFFu;
    if (family == 3) c_bits = (c_bits & 0x80000000u) | (0x7F7FFFFFu - (uint32_t)(next() % 4));
    *c = floatFromBits(c_bits);
    const int exponent = (int)((c_bits >> 23) & 0xFFu);
    const int half_ulp = exponent == 0 ? -150 : exponent - 127 - 24;
    const float m = (float)(1 + next() % 300) * 0x1p-23f;
    *a = ldexpf(1.0f - m, half_ulp / 2);
    *b = ldexpf(1.0f + m, half_ulp - half_ulp / 2) * ((next() & 1u) != 0 ? 1.0f : -1.0f);
}

int main(int argc, char** argv) {
    const int values = argc == 4 && strcmp(argv[1], "values") == 0;
    if (argc != 1 && !values) {
        fprintf(stderr, "usage: %s [values FAMILY N]\n", argv[0]);
        return 2;
    }
    for (int family = 0; family < kFamilies; ++family) {
        if (values && strcmp(argv[2], kNames[family]) != 0) continue;
        const long count = values ? atol(argv[3]) : kCases;
        state = 0xF3A000u + (uint64_t)family;
        uint64_t hash = 0xcbf29ce484222325ull;
        for (long i = 0; i < count; ++i) {
            float a;
            float b;
            float c;
            operands(family, &a, &b, &c);
            const float r = fused(a, b, c);
            const uint32_t bits = isnan(r) ? 0x7FC00000u : bitsFromFloat(r);
            if (values) {
                printf("%08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n",
                       bitsFromFloat(a), bitsFromFloat(b), bitsFromFloat(c), bits);
            }
            for (int k = 0; k < 4; ++k) {
                hash = (hash ^ ((bits >> (8 * k)) & 0xFFu)) * 0x100000001b3ull;
            }
        }
        if (!values) printf("%s %d %016" PRIx64 "\n", kNames[family], kCases, hash);
    }
    return 0;
}
