// The exact shadow-ray tests of the kernel table (ShadowRaysTestFn, ShadowRunTestFn), written
// once over the lane type L of math/lanes8.h and included, inside an unnamed namespace, by each
// instruction set's table (kernels_scalar.cpp, kernels_avx2.cpp). Each lane performs
// shadowOccludes's operations in its order on the same operands, with its ordered rejections.

namespace L = lanes8;

// A triangle's shadowTerms, one copy per lane.
struct ShadowTermLanes {
    L::V3 pos0;
    L::V3 edge1;
    L::V3 edge2;
    L::V3 light;
    L::V3 pvec;
    L::F inv_det;
};

MELLARIN_LANE_FN inline ShadowTermLanes shadowTermLanes(const ShadowTerms& k) {
    return ShadowTermLanes{L::splat3(k.pos0),  L::splat3(k.edge1), L::splat3(k.edge2),
                           L::splat3(k.light), L::splat3(k.pvec),  L::splat(k.inv_det)};
}

// shadowOccludes for the eight origins at ox, oy, oz against one triangle; every lane is tested.
MELLARIN_LANE_FN inline uint32_t occludedLanes(const float* ox, const float* oy, const float* oz,
                                               const ShadowTermLanes& t) {
    const L::V3 tvec{L::sub(L::load(ox), t.pos0.x), L::sub(L::load(oy), t.pos0.y),
                     L::sub(L::load(oz), t.pos0.z)};
    const L::F u = L::mul(L::dot3(tvec, t.pvec), t.inv_det);
    L::M keep = L::both(L::notLess(u, L::splat(0.0f)), L::notGreater(u, L::splat(1.0f)));
    const L::V3 qvec = L::cross3(tvec, t.edge1);
    const L::F v = L::mul(L::dot3(t.light, qvec), t.inv_det);
    keep = L::both(keep, L::notLess(v, L::splat(0.0f)));
    keep = L::both(keep, L::notGreater(L::add(u, v), L::splat(1.0f)));
    const L::F tt = L::mul(L::dot3(t.edge2, qvec), t.inv_det);
    keep = L::both(keep, L::notLess(tt, L::splat(kMinHitT)));
    keep = L::both(keep, L::less(tt, L::splat(kShadowMaxT)));
    return L::laneBits(keep);
}

MELLARIN_LANE_FN uint32_t shadowRaysTestLanes(const ShadowTerms& terms, const float* ox,
                                              const float* oy, const float* oz, int32_t n) {
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return occludedLanes(ox, oy, oz, shadowTermLanes(terms)) & lanes;
}

// The rays s .. s + 7 (of which the first n count) not yet occluded and inside the selection.
MELLARIN_LANE_FN inline uint32_t selectedLanes(const ShadowRunRays& rays, int32_t s, int32_t n,
                                               const ShadowRaySelect& select) {
    const L::F a = L::load(&rays.across_a[s]);
    const L::F b = L::load(&rays.across_b[s]);
    L::M keep = L::both(L::greaterEqual(a, L::splat(select.lo[0])),
                        L::lessEqual(a, L::splat(select.hi[0])));
    keep = L::both(keep, L::greaterEqual(b, L::splat(select.lo[1])));
    keep = L::both(keep, L::lessEqual(b, L::splat(select.hi[1])));
    keep = L::both(keep, L::lessEqual(L::load(&rays.along[s]), L::splat(select.along_hi)));
    keep = L::both(keep, L::zeroBytes(&rays.occluded[s]));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return L::laneBits(keep) & lanes;
}

MELLARIN_LANE_FN int32_t shadowRunTestLanes(const ShadowRunRays& rays, int32_t s0, int32_t s1,
                                            const ShadowRaySelect& select, LazyShadowTerms* terms) {
    // The first run with a selected ray, before the triangle's terms are needed.
    int32_t s = s0;
    uint32_t inside = 0;
    for (; s < s1; s += kLanes) {
        inside = selectedLanes(rays, s, s1 - s, select);
        if (inside != 0) {
            break;
        }
    }
    if (inside == 0 || !lazyShadowTermsReady(terms)) {
        return 0;
    }
    const ShadowTermLanes t = shadowTermLanes(terms->terms);
    int32_t marked = 0;
    for (;;) {
        // Every lane is tested; only the selected ones count.
        uint32_t hit = occludedLanes(&rays.ox[s], &rays.oy[s], &rays.oz[s], t) & inside;
        marked += __builtin_popcount(hit);
        while (hit != 0) {
            rays.occluded[s + __builtin_ctz(hit)] = 1;
            hit &= hit - 1;
        }
        do {
            s += kLanes;
            if (s >= s1) {
                return marked;
            }
            inside = selectedLanes(rays, s, s1 - s, select);
        } while (inside == 0);
    }
}
