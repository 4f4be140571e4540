// The gathers on plain arrays, NEON and SIMD128, which have no gather instruction: each lane
// through memory. Included inside those lane types' namespaces, after their loads, stores and
// masks.

// base[index[i]] in lane i.
inline I gatherInt(const int32_t* base, I index) {
    int32_t at[8];
    storeInt(at, index);
    for (int i = 0; i < 8; ++i) at[i] = base[at[i]];
    return loadInt(at);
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
