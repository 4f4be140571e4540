// Lane operations written lane by lane through memory with the scalar code's operation, for
// plain arrays and NEON (SIMD128 has its own). Included inside those lane types' namespaces,
// after their loads, stores and masks.

// a[i] * k in each lane, wrapping as the vector multiply does: lanes whose index is out of
// range are multiplied too (and never read), so their product must not be an overflow.
inline I mulInt(I a, int32_t k) {
    int32_t v[8];
    storeInt(v, a);
    for (int i = 0; i < 8; ++i) {
        v[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) * static_cast<uint32_t>(k));
    }
    return loadInt(v);
}
// a[i] <= b as unsigned numbers.
inline M atMostUnsigned(I a, int32_t b) {
    int32_t v[8];
    storeInt(v, a);
    float set[8];
    for (int i = 0; i < 8; ++i) {
        set[i] = static_cast<uint32_t>(v[i]) <= static_cast<uint32_t>(b) ? 1.0f : 0.0f;
    }
    return lessEqual(splat(1.0f), load(set));
}
// clampByte (math/scalar.h) of each lane.
inline I clampBytes(F a) {
    float v[8];
    store(v, a);
    int32_t out[8];
    for (int i = 0; i < 8; ++i) out[i] = clampByte(v[i]);
    return loadInt(out);
}
