// The shadow cells of the kernel table (ShadowCellsFn), written once over the double lanes of
// math/lanes4d.h and included, inside an unnamed namespace, by each instruction set's table
// (kernels_scalar.cpp, kernels_avx2.cpp). Each lane performs the batch's per-triangle set-up
// (shadow_batch.cpp) on the same operands in its order: the block's floats widened to double
// exactly, one sum each (two along the light, widen first), the ordered comparisons (false for
// NaN, as there) and clampedFloor's selects before the truncation, of a value already in
// [0, top], so that the cells and the kept lanes are the scalar code's.

// clampedFloor((x - origin) * inv, top) in each lane, stored.
MELLARIN_LANE_FN inline void shadowCellOf4(lanes4d::D x, lanes4d::D origin, lanes4d::D inv,
                                           lanes4d::D top, int32_t* out) {
    namespace D4 = lanes4d;
    const D4::D at = D4::mul(D4::sub(x, origin), inv);
    const D4::D zero = D4::splat(0.0);
    const D4::D above = D4::select(D4::greater(at, zero), at, zero);
    D4::storeTruncated(out, D4::select(D4::less(above, top), above, top));
}

// The four lanes from `half` on; bit i of the result is lane half + i's.
MELLARIN_LANE_FN inline uint32_t shadowCells4(const triangle_major::ShadowBlock& block,
                                              int32_t half,
                                              const triangle_major::ShadowCellQuery& q,
                                              triangle_major::ShadowCellSpan* span) {
    namespace D4 = lanes4d;
    const D4::D widen = D4::splat(q.widen);
    const D4::D a_lo = D4::sub(D4::widen(&block.across_lo[0][half]), widen);
    const D4::D a_hi = D4::add(D4::widen(&block.across_hi[0][half]), widen);
    const D4::D b_lo = D4::sub(D4::widen(&block.across_lo[1][half]), widen);
    const D4::D b_hi = D4::add(D4::widen(&block.across_hi[1][half]), widen);
    const D4::D l_hi =
        D4::add(D4::add(D4::widen(&block.along_hi[half]), widen), D4::splat(q.behind));
    const D4::D a0 = D4::splat(q.a0);
    const D4::D b0 = D4::splat(q.b0);
    const D4::DM beyond =
        D4::either(D4::either(D4::either(D4::less(a_hi, a0), D4::greater(a_lo, D4::splat(q.a1))),
                              D4::either(D4::less(b_hi, b0), D4::greater(b_lo, D4::splat(q.b1)))),
                   D4::less(l_hi, D4::splat(q.along_lo)));
    const D4::D inv_a = D4::splat(q.inv_a);
    const D4::D inv_b = D4::splat(q.inv_b);
    const D4::D top = D4::splat(q.top);
    shadowCellOf4(a_lo, a0, inv_a, top, &span->ia0[half]);
    shadowCellOf4(a_hi, a0, inv_a, top, &span->ia1[half]);
    shadowCellOf4(b_lo, b0, inv_b, top, &span->ib0[half]);
    shadowCellOf4(b_hi, b0, inv_b, top, &span->ib1[half]);
    return D4::laneBits(beyond) ^ 0xFu;
}

MELLARIN_LANE_FN uint32_t shadowCellsLanes(const triangle_major::ShadowBlock& block, uint32_t lanes,
                                           const triangle_major::ShadowCellQuery& query,
                                           triangle_major::ShadowCellSpan* span) {
    uint32_t kept = 0;
    for (int32_t half = 0; half < kLanes; half += 4) {
        if (((lanes >> half) & 0xFu) != 0) {
            kept |= shadowCells4(block, half, query, span) << half;
        }
    }
    return kept & lanes;
}
