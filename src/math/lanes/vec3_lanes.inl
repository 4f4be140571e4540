// The vector operations of math/vec3.h on eight lanes, written once over the lane type of
// lanes8.h (included there, inside its namespace): each lane does the scalar function's
// operations in its order, fused exactly where it calls std::fma.

struct V3 {
    F x;
    F y;
    F z;
};

MELLARIN_LANE_OP V3 splat3(Vec3 v) {
    return V3{splat(v.x), splat(v.y), splat(v.z)};
}

MELLARIN_LANE_OP V3 add3(V3 a, V3 b) {
    return V3{add(a.x, b.x), add(a.y, b.y), add(a.z, b.z)};
}

MELLARIN_LANE_OP V3 scale3(V3 v, F s) {
    return V3{mul(v.x, s), mul(v.y, s), mul(v.z, s)};
}

// dot(): the y product rounded, then x and z fused in that order. The quick forms share one
// test for a possible misrounding (SIMD128; elsewhere they are fmadd and the test is false).
MELLARIN_LANE_OP F dot3(V3 a, V3 b) {
    Suspects suspects = noSuspects();
    const F quick = fmaddQuick(a.z, b.z, fmaddQuick(a.x, b.x, mul(a.y, b.y), &suspects), &suspects);
    if (!anySuspect(suspects)) return quick;
    return fmaddExact(a.z, b.z, fmaddExact(a.x, b.x, mul(a.y, b.y)));
}

// cross(): fma(a.y, b.z, -(a.z * b.y)) and its cyclic shifts, tested once as dot3 is.
MELLARIN_LANE_OP V3 cross3(V3 a, V3 b) {
    Suspects suspects = noSuspects();
    const V3 quick{fmsubQuick(a.y, b.z, mul(a.z, b.y), &suspects),
                   fmsubQuick(a.z, b.x, mul(a.x, b.z), &suspects),
                   fmsubQuick(a.x, b.y, mul(a.y, b.x), &suspects)};
    if (!anySuspect(suspects)) return quick;
    return V3{fmsubExact(a.y, b.z, mul(a.z, b.y)), fmsubExact(a.z, b.x, mul(a.x, b.z)),
              fmsubExact(a.x, b.y, mul(a.y, b.x))};
}

// normalize(): sqrt of dot, three true divisions; a length at or below kNormalizeMinLength
// gives (0, 0, 1), a NaN length (not at or below it) divides.
MELLARIN_LANE_OP V3 normalize3(V3 v) {
    const F length = root(dot3(v, v));
    const M tiny = lessEqual(length, splat(kNormalizeMinLength));
    return V3{select(tiny, splat(0.0f), div(v.x, length)),
              select(tiny, splat(0.0f), div(v.y, length)),
              select(tiny, splat(1.0f), div(v.z, length))};
}
