/* A float's bits and back, for the sweep programs (C, built natively and for WebAssembly). */
#ifndef MELLARIN_SWEEP_FLOAT_BITS_H
#define MELLARIN_SWEEP_FLOAT_BITS_H

#include <stdint.h>
#include <string.h>

static inline float floatFromBits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static inline uint32_t bitsFromFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

#endif
