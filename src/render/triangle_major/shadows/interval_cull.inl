// Interval enclosures of the intersection test's float operations, written once over an
// abstract lane type and included by the scalar kernels (V = float) and the AVX2 kernels
// (V = eight floats) inside their own namespaces. The includer provides V, M (a lane mask),
// MELLARIN_LANE_FN and the lane operations vset, vadd, vsub, vmul, vdiv, vfma, vmin, vmax,
// vneg, vlt, vgt, vge, vsel, mand, mor.
//
// Why the enclosures hold. Every operation of intersectTriangle is one IEEE operation rounded
// to nearest: a product, a sum, a quotient, or a fused multiply-add rounded once. Rounding to
// nearest is monotone (x <= y implies round(x) <= round(y)), and each exact operation is
// monotone in each operand over a box that keeps the other operands' signs fixed, so its range
// over a box of operands is reached at the box's corners. Evaluating the same float operation
// at the corners and keeping the smallest and largest result therefore encloses the float
// result for every operand inside the box. Applied operation by operation, in the test's own
// order and with its own fused structure, this encloses every intermediate of every ray whose
// varying input (direction or origin) lies in the given box. Correlations between operands are
// dropped, which only widens the enclosures. No NaN or infinity can arise, because the caller
// only runs these culls on inputs within the limits of geometry/magnitude_limits.h.

struct Iv {
    V lo;
    V hi;
};

struct IvVec {
    Iv x;
    Iv y;
    Iv z;
};

struct VVec {
    V x;
    V y;
    V z;
};

// a * c for a in [a.lo, a.hi], c exact.
MELLARIN_LANE_FN inline Iv ivMulC(Iv a, V c) {
    const V p = vmul(a.lo, c);
    const V q = vmul(a.hi, c);
    return Iv{vmin(p, q), vmax(p, q)};
}

// fma(a, c, b) = a * c + b rounded once, for a and b in intervals, c exact: increasing in b,
// monotone in a, so the lower end takes b.lo and the better of a's ends, the upper end b.hi.
MELLARIN_LANE_FN inline Iv ivFmaC(Iv a, V c, Iv b) {
    const V lo = vmin(vfma(a.lo, c, b.lo), vfma(a.hi, c, b.lo));
    const V hi = vmax(vfma(a.lo, c, b.hi), vfma(a.hi, c, b.hi));
    return Iv{lo, hi};
}

// Negation is exact.
MELLARIN_LANE_FN inline Iv ivNeg(Iv a) {
    return Iv{vneg(a.hi), vneg(a.lo)};
}

// a * b for both in intervals: the extremes of a bilinear product lie at the corners.
MELLARIN_LANE_FN inline Iv ivMul(Iv a, Iv b) {
    const V p = vmul(a.lo, b.lo);
    const V q = vmul(a.lo, b.hi);
    const V r = vmul(a.hi, b.lo);
    const V s = vmul(a.hi, b.hi);
    return Iv{vmin(vmin(p, q), vmin(r, s)), vmax(vmax(p, q), vmax(r, s))};
}

MELLARIN_LANE_FN inline Iv ivAdd(Iv a, Iv b) {
    return Iv{vadd(a.lo, b.lo), vadd(a.hi, b.hi)};
}

// a - c, increasing in a.
MELLARIN_LANE_FN inline Iv ivSubC(Iv a, V c) {
    return Iv{vsub(a.lo, c), vsub(a.hi, c)};
}

// cross(a, c) with the fused structure of cross(): component = fma(p, q, -(r * s)).
MELLARIN_LANE_FN inline IvVec ivCross(IvVec a, VVec c) {
    return IvVec{ivFmaC(a.y, c.z, ivNeg(ivMulC(a.z, c.y))),
                 ivFmaC(a.z, c.x, ivNeg(ivMulC(a.x, c.z))),
                 ivFmaC(a.x, c.y, ivNeg(ivMulC(a.y, c.x)))};
}

// dot() with one exact operand: y product rounded first, then x and z fused. The order of the
// operands of dot() does not change its bits (each product has the same two factors).
MELLARIN_LANE_FN inline Iv ivDot(VVec c, IvVec a) {
    Iv t = ivMulC(a.y, c.y);
    t = ivFmaC(a.x, c.x, t);
    return ivFmaC(a.z, c.z, t);
}

// True in a lane when |n| > |det| * (1 + 2^-22) for every n in `num` and every det in `det`,
// which proves that the walk's quotient n * inv_det, inv_det = 1 / det rounded, has a
// magnitude above 1: the rounded reciprocal has |inv_det| >= (1 - 2^-24) / |det| (no
// underflow: |det| < 2^80 under the limits), so the exact product has magnitude above
// (1 + 2^-22)(1 - 2^-24) > 1 + 2^-24, the midpoint between 1 and the next float, and rounds
// to at least 1 + 2^-23. The smallest |n| over the enclosure is max(lo, -hi, 0) and the
// largest |det| is max(-lo, hi); the bound |det|max * (1 + 2^-20), rounded, is at least
// |det|max * (1 + 2^-20) * (1 - 2^-24) >= |det|max * (1 + 2^-22).
// For u = dot(tvec, pvec) * inv_det, |u| > 1 fails "u < 0 || u > 1". For v = dot(direction,
// qvec) * inv_det, v < -1 fails "v < 0", and v > 1 with a passing u (so u >= 0) makes
// u + v >= v > 1 after rounding (rounding is monotone), which fails "u + v > 1".
MELLARIN_LANE_FN inline M magnitudeExceeds(Iv num, Iv det) {
    const V num_min = vmax(vmax(num.lo, vneg(num.hi)), vset(0.0f));
    const V det_max = vmax(vneg(det.lo), det.hi);
    return vgt(num_min, vmul(det_max, vset(1.0f + 0x1p-20f)));
}

// Shadow rays along the common direction `light`, origins in the box `o`, against triangles
// whose |det| >= 1e-7 (pvec, det and inv_det are exact per triangle, since the direction is
// shared). True in a lane when every such ray either misses the triangle or hits it at
// t >= max_t, so that it never answers the occlusion query.
MELLARIN_LANE_FN inline M shadowMissesAll(VVec p0, VVec e1, VVec e2, VVec pv, V inv_det, IvVec o,
                                          VVec light) {
    const V zero = vset(0.0f);
    const V one = vset(1.0f);
    const IvVec tv{ivSubC(o.x, p0.x), ivSubC(o.y, p0.y), ivSubC(o.z, p0.z)};  // sub(origin, pos0)
    const Iv u = ivMulC(ivDot(pv, tv), inv_det);  // dot(tvec, pvec) * inv_det
    const IvVec qv = ivCross(tv, e1);             // cross(tvec, edge1)
    const Iv v = ivMulC(ivDot(light, qv), inv_det);
    const Iv sum = ivAdd(u, v);
    const Iv t = ivMulC(ivDot(e2, qv), inv_det);
    return mor(mor(mor(vlt(u.hi, zero), vgt(u.lo, one)), mor(vlt(v.hi, zero), vgt(sum.lo, one))),
               mor(vlt(t.hi, vset(kMinHitT)), vge(t.lo, vset(kShadowMaxT))));
}
