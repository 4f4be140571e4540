// The shadow reaches of the kernel table (ShadowReachesFn), written once over the float lanes
// of math/lanes8.h (the edges) and the double lanes of math/lanes4d.h (the rest), and included,
// inside an unnamed namespace, by each instruction set's table (kernels_scalar.cpp,
// kernels_avx2.cpp). Each lane performs shadowReach's operations in its order on the same
// operands: products, sums, one true division and one correctly rounded square root; the
// constant factors are the same products of constants, folded as there; the ordered
// comparisons are false for NaN as there, and maximum is its `x > y ? x : y`.

namespace L = lanes8;

// shadowReach for the four triangles from lane `half` on; bit i of the result is lane
// half + i's return value.
MELLARIN_LANE_FN inline uint32_t shadowReach4(const float (&e)[2][3][kLanes], int32_t half,
                                              Vec3 light, double* per_distance, double* reach) {
    namespace D4 = lanes4d;
    constexpr double kEps = 5.9604644775390625e-08;  // 2^-24: eps of docs/exactness.md
    D4::D v[2][3];                                   // e1, e2 in double
    D4::D m[2][3];                                   // their magnitudes
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t i = 0; i < 3; ++i) {
            v[k][i] = D4::widen(&e[k][i][half]);
            m[k][i] = D4::absolute(v[k][i]);
        }
    }
    const D4::D lx = D4::splat(static_cast<double>(light.x));
    const D4::D ly = D4::splat(static_cast<double>(light.y));
    const D4::D lz = D4::splat(static_cast<double>(light.z));
    const D4::D px = D4::sub(D4::mul(ly, v[1][2]), D4::mul(lz, v[1][1]));
    const D4::D py = D4::sub(D4::mul(lz, v[1][0]), D4::mul(lx, v[1][2]));
    const D4::D pz = D4::sub(D4::mul(lx, v[1][1]), D4::mul(ly, v[1][0]));
    const D4::D det = D4::absolute(
        D4::add(D4::add(D4::mul(v[0][0], px), D4::mul(v[0][1], py)), D4::mul(v[0][2], pz)));
    const D4::D bound_d = D4::mul(D4::splat(5.1 * kEps * 1.000001),
                                  D4::add(D4::add(D4::mul(m[0][0], D4::add(m[1][1], m[1][2])),
                                                  D4::mul(m[0][1], D4::add(m[1][2], m[1][0]))),
                                          D4::mul(m[0][2], D4::add(m[1][0], m[1][1]))));
    const D4::D eta = D4::mul(D4::splat(1e-37), D4::add(D4::splat(1.0), det));
    const D4::DM never = D4::less(D4::add(D4::add(det, bound_d), eta),
                                  D4::splat(static_cast<double>(kDeterminantEpsilon)));
    const D4::DM usable = D4::greater(det, D4::mul(D4::splat(2.0), bound_d));
    const D4::D den = D4::mul(det, D4::splat(1.0 - 1e-9));
    const D4::D n1 = D4::add(D4::add(m[0][0], m[0][1]), m[0][2]);
    const D4::D n2 = D4::add(D4::add(m[1][0], m[1][1]), m[1][2]);
    D4::D sq[2];
    for (int32_t k = 0; k < 2; ++k) {
        sq[k] = D4::add(D4::add(D4::mul(v[k][0], v[k][0]), D4::mul(v[k][1], v[k][1])),
                        D4::mul(v[k][2], v[k][2]));
    }
    const D4::D longest = D4::mul(D4::root(D4::maximum(sq[0], sq[1])), D4::splat(1.0 + 1e-9));
    const D4::D inv_den = D4::div(D4::splat(1.0), den);
    const D4::D lateral =
        D4::mul(D4::mul(D4::mul(D4::splat(4.0 * 12.3 * kEps), D4::add(n1, n2)), longest), inv_den);
    const D4::D behind = D4::mul(D4::mul(D4::mul(D4::splat(6.1 * kEps), n1), n2), inv_den);
    const D4::D huge = D4::splat(HUGE_VAL);
    const D4::D margin = D4::splat(1.0 + 1e-6);
    D4::store(per_distance,
              D4::select(usable, D4::mul(D4::maximum(lateral, behind), margin), huge));
    const D4::D spread =
        D4::add(D4::add(bound_d, D4::mul(D4::splat(3.01 * kEps), D4::add(det, bound_d))),
                D4::mul(D4::splat(3.0), eta));
    D4::store(
        reach,
        D4::select(
            usable,
            D4::mul(D4::mul(D4::mul(D4::mul(D4::splat(2.0), spread), longest), inv_den), margin),
            huge));
    return D4::laneBits(never) ^ 0xFu;
}

MELLARIN_LANE_FN uint32_t shadowReachesLanes(const triangle_major::ShadowPrepassBlock& block,
                                             uint32_t lanes, Vec3 light, double* per_distance,
                                             double* reach) {
    float e[2][3][kLanes];
    for (int32_t k = 0; k < 3; ++k) {
        const L::F p0 = L::load(block.p[0][k]);
        L::store(e[0][k], L::sub(L::load(block.p[1][k]), p0));
        L::store(e[1][k], L::sub(L::load(block.p[2][k]), p0));
    }
    uint32_t reachable = 0;
    for (int32_t half = 0; half < kLanes; half += 4) {
        if (((lanes >> half) & 0xFu) == 0) {
            continue;
        }
        reachable |= shadowReach4(e, half, light, &per_distance[half], &reach[half]) << half;
    }
    return reachable & lanes;
}
