// Lane operations without an instruction of their own on plain arrays, NEON and SIMD128: each
// lane through memory, with the scalar code's operation. Included inside those lane types'
// namespaces, after their loads, stores and masks.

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
// base[index[i]] in lane i.
inline I gatherInt(const int32_t* base, I index) {
    int32_t at[8];
    storeInt(at, index);
    for (int i = 0; i < 8; ++i) at[i] = base[at[i]];
    return loadInt(at);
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
// base[offset[i]] in the lanes of mask, fallback in the others (which read nothing).
inline F gatherOr(const float* base, I offset, M mask, float fallback) {
    int32_t at[8];
    storeInt(at, offset);
    const uint32_t bits = laneBits(mask);
    float out[8];
    for (int i = 0; i < 8; ++i) out[i] = (bits >> i & 1u) != 0 ? base[at[i]] : fallback;
    return load(out);
}
// clampByte (math/scalar.h) of each lane.
inline I clampBytes(F a) {
    float v[8];
    store(v, a);
    int32_t out[8];
    for (int i = 0; i < 8; ++i) out[i] = clampByte(v[i]);
    return loadInt(out);
}
