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

MELLARIN_LANE_FN inline L::V3 difference3(const L::V3& a, const L::V3& b) {
    return L::V3{L::sub(a.x, b.x), L::sub(a.y, b.y), L::sub(a.z, b.z)};
}

// heldRayT lane by lane along d for one holder (a whole triangle of the index list) in every
// lane: its corners as loadCorners reads them (readVec3), then edge1, edge2, pvec, det,
// 1 / det, tvec, qvec and t with the same operations in the same order, fused where it calls
// std::fma (dot and cross of math/vec3.h, as dot3 and cross3).
MELLARIN_LANE_FN inline L::F heldTLanes(const Frame& frame, const L::V3& d, uint32_t holder) {
    const MeshView& m = *frame.mesh;
    const uint32_t* index = m.indices + static_cast<int64_t>(holder) * 3;
    L::V3 p[3];
    for (int32_t c = 0; c < 3; ++c) {
        p[c] = L::splat3(readVec3(m.positions, m.position_count, index[c], kDefaultPosition));
    }
    const L::V3 edge1 = difference3(p[1], p[0]);
    const L::V3 edge2 = difference3(p[2], p[0]);
    const L::V3 pvec = L::cross3(d, edge2);
    const L::F det = L::dot3(edge1, pvec);
    const L::F inv_det = L::div(L::splat(1.0f), det);
    const L::V3 tvec = difference3(L::splat3(frame.setup->eye), p[0]);
    const L::V3 qvec = L::cross3(tvec, edge1);
    return L::mul(L::dot3(edge2, qvec), inv_det);
}

// The pixels of one row for one triangle are distinct, so their replacements are independent
// and may be decided together: the holders' t of all contested pixels at once.
MELLARIN_LANE_FN void rowCoverLanes(const Frame& frame, const PrimaryTerms& terms, uint32_t k,
                                    int32_t x0, int32_t n, int32_t y) {
    const L::V3 d = primaryDirections(*frame.setup, L::countFrom(x0), L::splatInt(y), frame.width,
                                      frame.height);
    const LaneTerms lane_terms{L::splat3(terms.edge1), L::splat3(terms.edge2),
                               L::splat3(terms.tvec), L::splat3(terms.qvec), L::splat(terms.tnum)};
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    float t[kLanes];
    const uint32_t accepted = acceptPrimaries(d, lane_terms, t) & lanes;
    if (accepted == 0) {
        return;
    }
    uint8_t* row = frame.rgba + 4 * (static_cast<int64_t>(y) * frame.width + x0);
    uint32_t holders[kLanes];
    uint32_t held = 0;
    uint32_t other_holders = 0;  // held lanes whose holder is not the first held lane's
    for (uint32_t a = accepted; a != 0; a &= a - 1) {
        const int32_t i = __builtin_ctz(a);
        const uint32_t state = loadState(row + 4 * i);
        if (!isBackground(state)) {
            holders[i] = holderOf(state);
            other_holders |= held != 0 && holders[i] != holders[__builtin_ctz(held)] ? 1u << i : 0u;
            held |= 1u << i;
        }
    }
    uint32_t take = accepted & ~held;
    if (held != 0 && other_holders == 0) {
        // One holder for every contested pixel (a row of a triangle in front of another).
        const L::F held_t = heldTLanes(frame, d, holders[__builtin_ctz(held)]);
        take |= held & L::laneBits(L::less(L::load(t), held_t));
    } else if (held != 0) {
        float dx[kLanes];
        float dy[kLanes];
        float dz[kLanes];
        L::store(dx, d.x);
        L::store(dy, d.y);
        L::store(dz, d.z);
        const MeshView& m = *frame.mesh;
        for (uint32_t h = held; h != 0; h &= h - 1) {
            const int32_t i = __builtin_ctz(h);
            const uint32_t* index = m.indices + static_cast<int64_t>(holders[i]) * 3;
            const float held_t =
                heldRayT(frame.setup->eye, Vec3{dx[i], dy[i], dz[i]},
                         readVec3(m.positions, m.position_count, index[0], kDefaultPosition),
                         readVec3(m.positions, m.position_count, index[1], kDefaultPosition),
                         readVec3(m.positions, m.position_count, index[2], kDefaultPosition));
            take |= t[i] < held_t ? 1u << i : 0u;
        }
    }
    for (; take != 0; take &= take - 1) {
        storeState(row + 4 * __builtin_ctz(take), holderState(k));
    }
}
