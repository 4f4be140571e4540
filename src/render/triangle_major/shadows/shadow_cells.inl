// The shadow cells of the kernel table (ShadowCellsFn), written once over the double lanes of
// math/lanes4d.h and included, inside an unnamed namespace, by each instruction set's table
// (kernels_scalar.cpp, kernels_avx2.cpp). Each lane performs the batch's per-triangle set-up
// (shadow_batch.cpp) on the same operands in its order: the block's floats widened to double
// exactly, one sum each (two along the light, widen first), the ordered comparisons (false for
// NaN, as there); the cells, clamped and packed, are the scalar code's [exactness B7].

// Each step is a function of its own, with few values live: at -O0 every lane value takes a
// slot of the frame, and these frames sit on the call's deepest stack.

// One end of the four footprints from float f[0 .. 3] on: f - widen for a low end, f + widen
// for a high one.
MELLARIN_LANE_FN inline lanes4d::D shadowEnd4(const float* f, double widen, bool low) {
    namespace D4 = lanes4d;
    return low ? D4::sub(D4::widen(f), D4::splat(widen)) : D4::add(D4::widen(f), D4::splat(widen));
}

// (end - origin) * inv clamped to [lo, hi] (NaN to lo) and rounded down, in each lane: with
// [lo, hi] = [window first, top] the kernel's first cell, with [0, window last] its last
// [exactness B7].
MELLARIN_LANE_FN inline lanes4d::D shadowCellOf4(const float* f, double widen, bool low,
                                                 double origin, double inv, double lo, double hi) {
    namespace D4 = lanes4d;
    const D4::D at = D4::mul(D4::sub(shadowEnd4(f, widen, low), D4::splat(origin)), D4::splat(inv));
    const D4::D floor_at = D4::splat(lo);
    const D4::D above = D4::select(D4::greater(at, floor_at), at, floor_at);
    const D4::D limit = D4::splat(hi);
    return D4::roundDown(D4::select(D4::less(above, limit), above, limit));
}

// Bit i set when the footprint of lane half + i is not wholly past the grid's rays across the
// light nor below the window's along it.
MELLARIN_LANE_FN inline uint32_t shadowKept4(const triangle_major::ShadowBlock& block, int32_t half,
                                             const triangle_major::ShadowCellQuery& q) {
    namespace D4 = lanes4d;
    const double w = q.widen;
    D4::DM beyond = D4::less(shadowEnd4(&block.across_hi[0][half], w, false), D4::splat(q.a0));
    beyond = D4::either(
        beyond, D4::greater(shadowEnd4(&block.across_lo[0][half], w, true), D4::splat(q.a1)));
    beyond = D4::either(beyond,
                        D4::less(shadowEnd4(&block.across_hi[1][half], w, false), D4::splat(q.b0)));
    beyond = D4::either(
        beyond, D4::greater(shadowEnd4(&block.across_lo[1][half], w, true), D4::splat(q.b1)));
    const D4::D l_hi = D4::add(shadowEnd4(&block.along_hi[half], w, false), D4::splat(q.behind));
    beyond = D4::either(beyond, D4::less(l_hi, D4::splat(q.along_lo)));
    return D4::laneBits(beyond) ^ 0xFu;
}

// The four lanes from `half` on; bit i of the result is lane half + i's. The cells are packed
// in double (integers below 2^28, so every sum is exact) and stored truncated.
MELLARIN_LANE_FN inline uint32_t shadowCells4(const triangle_major::ShadowBlock& block,
                                              int32_t half,
                                              const triangle_major::ShadowCellQuery& q,
                                              int32_t* cells) {
    namespace D4 = lanes4d;
    const double w = q.widen;
    D4::D packed =
        shadowCellOf4(&block.across_lo[0][half], w, true, q.a0, q.inv_a, q.window[0], q.top);
    packed =
        D4::add(packed, D4::mul(D4::splat(256.0), shadowCellOf4(&block.across_hi[0][half], w, false,
                                                                q.a0, q.inv_a, 0.0, q.window[1])));
    packed = D4::add(
        packed, D4::mul(D4::splat(65536.0), shadowCellOf4(&block.across_lo[1][half], w, true, q.b0,
                                                          q.inv_b, q.window[2], q.top)));
    packed = D4::add(
        packed, D4::mul(D4::splat(16777216.0), shadowCellOf4(&block.across_hi[1][half], w, false,
                                                             q.b0, q.inv_b, 0.0, q.window[3])));
    D4::storeTruncated(&cells[half], packed);
    return shadowKept4(block, half, q);
}

MELLARIN_LANE_FN uint32_t shadowCellsLanes(const triangle_major::ShadowBlock& block, uint32_t lanes,
                                           const triangle_major::ShadowCellQuery& query,
                                           int32_t* cells) {
    uint32_t kept = 0;
    for (int32_t half = 0; half < kLanes; half += 4) {
        if (((lanes >> half) & 0xFu) != 0) {
            kept |= shadowCells4(block, half, query, cells) << half;
        }
    }
    return kept & lanes;
}
