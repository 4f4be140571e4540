// The row and list tests of the kernel table (RowTestFn, ListTestFn), written once over the
// lane type L of math/lanes8.h and included, inside an unnamed namespace, by each instruction
// set's table (kernels_scalar.cpp, kernels_avx2.cpp). Each lane performs primaryDirection's and
// acceptPrimary's operations in their order on the same operands; the rejections are the
// walk's ordered comparisons written as "not rejected", so a NaN never rejects, as there.

namespace L = lanes8;

#include "render/camera_lanes.inl"

// The per-triangle terms of eight lanes (PrimaryTerms, one triangle's or several).
struct LaneTerms {
    L::V3 edge1;
    L::V3 edge2;
    L::V3 tvec;
    L::V3 qvec;
    L::F tnum;
};

// acceptPrimary lane by lane for the directions d: the accepted lanes' bits, t into t_out.
MELLARIN_LANE_FN inline uint32_t acceptPrimaries(const L::V3& d, const LaneTerms& terms,
                                                 float* t_out) {
    const L::V3 pvec = L::cross3(d, terms.edge2);
    const L::F det = L::dot3(terms.edge1, pvec);
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    L::M keep = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    const L::F inv_det = L::div(L::splat(1.0f), det);
    const L::F u = L::mul(L::dot3(terms.tvec, pvec), inv_det);
    keep = L::both(keep, L::notLess(u, L::splat(0.0f)));
    keep = L::both(keep, L::notGreater(u, L::splat(1.0f)));
    const L::F v = L::mul(L::dot3(d, terms.qvec), inv_det);
    keep = L::both(keep, L::notLess(v, L::splat(0.0f)));
    keep = L::both(keep, L::notGreater(L::add(u, v), L::splat(1.0f)));
    const L::F t = L::mul(terms.tnum, inv_det);
    keep = L::both(keep, L::notLess(t, L::splat(kMinHitT)));
    L::store(t_out, t);
    return L::laneBits(keep);
}

MELLARIN_LANE_FN inline void storeDirections(const L::V3& d, PrimaryRays* rays) {
    L::store(rays->dx, d.x);
    L::store(rays->dy, d.y);
    L::store(rays->dz, d.z);
}

MELLARIN_LANE_FN uint32_t rowTestLanes(const Frame& frame, const PrimaryTerms& terms, int32_t x0,
                                       int32_t n, int32_t y, PrimaryRays* rays) {
    const L::V3 d = primaryDirections(*frame.setup, L::countFrom(x0), L::splatInt(y), frame.width,
                                      frame.height);
    storeDirections(d, rays);
    const LaneTerms lane_terms{L::splat3(terms.edge1), L::splat3(terms.edge2),
                               L::splat3(terms.tvec), L::splat3(terms.qvec), L::splat(terms.tnum)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return acceptPrimaries(d, lane_terms, rays->t) & lanes;
}

// Each entry's terms picked out of the list's eight slots.
MELLARIN_LANE_FN inline L::F slotField(const float (&field)[kListTriangles], L::I slots) {
    static_assert(kListTriangles == 8, "a slot indexes eight lanes");
    return L::lookup(field, slots);
}

MELLARIN_LANE_FN uint32_t listTestLanes(const Frame& frame, const PixelList& list, int32_t first,
                                        int32_t n, PrimaryRays* rays) {
    const L::V3 d = primaryDirections(*frame.setup, L::loadInt(&list.x[first]),
                                      L::loadInt(&list.y[first]), frame.width, frame.height);
    storeDirections(d, rays);
    const float(&f)[kListTerms][kListTriangles] = list.terms;
    const L::I slots = L::loadInt(&list.slot[first]);
    const LaneTerms terms{L::V3{slotField(f[kEdge1X], slots), slotField(f[kEdge1Y], slots),
                                slotField(f[kEdge1Z], slots)},
                          L::V3{slotField(f[kEdge2X], slots), slotField(f[kEdge2Y], slots),
                                slotField(f[kEdge2Z], slots)},
                          L::V3{slotField(f[kTvecX], slots), slotField(f[kTvecY], slots),
                                slotField(f[kTvecZ], slots)},
                          L::V3{slotField(f[kQvecX], slots), slotField(f[kQvecY], slots),
                                slotField(f[kQvecZ], slots)},
                          slotField(f[kTnum], slots)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return acceptPrimaries(d, terms, rays->t) & lanes;
}
