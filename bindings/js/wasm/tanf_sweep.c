/*
 * The single-precision tangent of every float whose bit pattern lies in [first, last], built
 * once against glibc and once against wasi-libc so the two maths libraries can be compared
 * input by input (the library's camera takes the tangent of half its field of view).
 *
 *   mellarin_tanf_sweep hash FIRST LAST     one line per block of 65536 inputs:
 *                                           "<first bits of the block> <FNV-1a of the results>"
 *   mellarin_tanf_sweep values FIRST LAST   one line per input: "<input bits> <result bits>"
 *   mellarin_tanf_sweep fovs                one line per field of view of 0.1 to 179.9 degrees in
 *                                           steps of 0.1: "<fov> <result bits>", the tangent the
 *                                           camera takes (of half the angle in radians, in the
 *                                           camera's float arithmetic)
 *
 * FIRST and LAST are bit patterns in hexadecimal (e.g. 3f800000 for 1.0).
 */
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sweep_float_bits.h"

/* Keeps the call a real one to the maths library, whatever the optimiser knows about tanf. */
static float (*volatile tangent)(float) = tanf;

static void fieldsOfView(void) {
    const float pi = 3.1415927f; /* as the camera has it */
    for (int tenths = 1; tenths < 1800; ++tenths) {
        const float fov = (float)tenths / 10.0f;
        const float radians = (fov * pi) / 180.0f;
        printf("%.1f %08" PRIx32 "\n", (double)fov, bitsFromFloat(tangent(radians * 0.5f)));
    }
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "fovs") == 0) {
        fieldsOfView();
        return 0;
    }
    if (argc != 4 || (strcmp(argv[1], "hash") != 0 && strcmp(argv[1], "values") != 0)) {
        fprintf(stderr, "usage: %s hash|values FIRST LAST (bit patterns in hex) | fovs\n", argv[0]);
        return 2;
    }
    const int values = strcmp(argv[1], "values") == 0;
    const uint32_t first = (uint32_t)strtoul(argv[2], NULL, 16);
    const uint32_t last = (uint32_t)strtoul(argv[3], NULL, 16);
    if (last < first) {
        fprintf(stderr, "LAST is below FIRST\n");
        return 2;
    }
    const uint32_t block = 65536;
    uint64_t hash = 1469598103934665603ull;
    uint32_t block_start = first;
    for (uint64_t bits = first; bits <= last; ++bits) {
        const uint32_t result = bitsFromFloat(tangent(floatFromBits((uint32_t)bits)));
        if (values) {
            printf("%08" PRIx32 " %08" PRIx32 "\n", (uint32_t)bits, result);
            continue;
        }
        hash = (hash ^ result) * 1099511628211ull;
        if (bits == last || (uint32_t)(bits - block_start) == block - 1) {
            printf("%08" PRIx32 " %016" PRIx64 "\n", block_start, hash);
            hash = 1469598103934665603ull;
            block_start = (uint32_t)bits + 1;
        }
    }
    return 0;
}
