// The shadow stage's load, cull, pre-pass and first-corner kernels, written once over the lane
// type L of math/lanes8.h and included, inside an unnamed namespace, by each instruction set's
// source (shadow_kernels_scalar.cpp, shadow_kernels_avx2.cpp). Each lane performs the walk's
// operations for shadowTerms' terms, and the corners' light-space coordinates are dot products
// with dot's fused structure [exactness L1]; the interval cull is interval_cull.inl's.

namespace L = lanes8;

// The lane operations interval_cull.inl is written over.
using V = L::F;
using M = L::M;
MELLARIN_LANE_FN inline V vset(float x) {
    return L::splat(x);
}
MELLARIN_LANE_FN inline V vadd(V a, V b) {
    return L::add(a, b);
}
MELLARIN_LANE_FN inline V vsub(V a, V b) {
    return L::sub(a, b);
}
MELLARIN_LANE_FN inline V vmul(V a, V b) {
    return L::mul(a, b);
}
MELLARIN_LANE_FN inline V vdiv(V a, V b) {
    return L::div(a, b);
}
MELLARIN_LANE_FN inline V vfma(V a, V b, V c) {
    return L::fmadd(a, b, c);
}
MELLARIN_LANE_FN inline V vmin(V a, V b) {
    return L::minimum(a, b);
}
MELLARIN_LANE_FN inline V vmax(V a, V b) {
    return L::maximum(a, b);
}
MELLARIN_LANE_FN inline V vneg(V a) {
    return L::negate(a);
}
MELLARIN_LANE_FN inline M vlt(V a, V b) {
    return L::less(a, b);
}
MELLARIN_LANE_FN inline M vgt(V a, V b) {
    return L::greater(a, b);
}
MELLARIN_LANE_FN inline M vge(V a, V b) {
    return L::greaterEqual(a, b);
}
MELLARIN_LANE_FN inline V vsel(M m, V a, V b) {
    return L::select(m, a, b);
}
MELLARIN_LANE_FN inline M mand(M a, M b) {
    return L::both(a, b);
}
MELLARIN_LANE_FN inline M mor(M a, M b) {
    return L::either(a, b);
}

#include "render/triangle_major/shadows/interval_cull.inl"

MELLARIN_LANE_FN inline IvVec boxInterval(const Box3& box) {
    return IvVec{Iv{vset(box.lo[0]), vset(box.hi[0])}, Iv{vset(box.lo[1]), vset(box.hi[1])},
                 Iv{vset(box.lo[2]), vset(box.hi[2])}};
}

MELLARIN_LANE_FN inline L::V3 load3(const float (&v)[3][kLanes]) {
    return L::V3{L::load(v[0]), L::load(v[1]), L::load(v[2])};
}

MELLARIN_LANE_FN inline VVec loadVec(const float (&v)[3][kLanes]) {
    return VVec{L::load(v[0]), L::load(v[1]), L::load(v[2])};
}

MELLARIN_LANE_FN inline VVec asVVec(L::V3 v) {
    return VVec{v.x, v.y, v.z};
}

MELLARIN_LANE_FN inline void store3(float (&dst)[3][kLanes], L::V3 v) {
    L::store(dst[0], v.x);
    L::store(dst[1], v.y);
    L::store(dst[2], v.z);
}

MELLARIN_LANE_FN inline L::V3 sub3(L::V3 a, L::V3 b) {
    return L::V3{L::sub(a.x, b.x), L::sub(a.y, b.y), L::sub(a.z, b.z)};
}

MELLARIN_LANE_FN inline uint32_t lanesBelow(int32_t count) {
    return count >= kLanes ? 0xFFu : (1u << count) - 1u;
}

MELLARIN_LANE_FN inline L::V3 axisLanes(const float (&axis)[3]) {
    return L::V3{L::splat(axis[0]), L::splat(axis[1]), L::splat(axis[2])};
}

// Where each lane's corner is read from, as readVec3 reads it: a corner index is inside the
// positions exactly when index * 3 + 2 < position_count (in 64 bits); otherwise, and in lanes
// at and beyond count, the corner is the default position (0, 0, 0), bit for bit. A triple
// followed by at least one more float is read in place (the fourth float is dropped), the last
// triple of the array from a padded copy, so nothing past the array is touched.
struct CornerRows {
    const float* at[kLanes];
    float padded[kLanes][4];
};

MELLARIN_LANE_FN inline void pointAtCorner(const MeshView& mesh, uint32_t index, int32_t lane,
                                           CornerRows* rows) {
    static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    rows->at[lane] = kZero;
    if (mesh.positions == nullptr) {
        return;
    }
    const int64_t first = static_cast<int64_t>(index) * 3;
    if (first + 3 < static_cast<int64_t>(mesh.position_count)) {
        rows->at[lane] = mesh.positions + first;
    } else if (first + 2 < static_cast<int64_t>(mesh.position_count)) {
        const float* t = mesh.positions + first;
        float* pad = rows->padded[lane];
        pad[0] = t[0];
        pad[1] = t[1];
        pad[2] = t[2];
        pad[3] = 0.0f;
        rows->at[lane] = pad;
    }
}

MELLARIN_LANE_FN inline L::V3 loadCornerRows(const CornerRows& rows) {
    L::V3 p;
    L::loadRows(rows.at, &p.x, &p.y, &p.z);
    return p;
}

// The three corners of up to eight triangles.
struct CornerLanes {
    L::V3 p[3];
};

template <class TriangleAt>
MELLARIN_LANE_FN inline CornerLanes gatherCorners(const MeshView& mesh, int32_t count,
                                                  TriangleAt triangle_at) {
    CornerLanes c;
    for (int32_t corner = 0; corner < 3; ++corner) {
        CornerRows rows;
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t index =
                lane < count ? mesh.indices[static_cast<int64_t>(triangle_at(lane)) * 3 + corner]
                             : 0u;
            if (lane < count) {
                pointAtCorner(mesh, index, lane, &rows);
            } else {
                static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                rows.at[lane] = kZero;
            }
        }
        c.p[corner] = loadCornerRows(rows);
    }
    return c;
}

// The footprint cull of ShadowFootprint over eight triangles' corners, with the extents.
MELLARIN_LANE_FN inline uint32_t footprintKeeps(const CornerLanes& c, const ShadowFootprint& f,
                                                L::F (&ext_lo)[3], L::F (&ext_hi)[3]) {
    for (int32_t k = 0; k < 3; ++k) {
        const L::V3 axis = axisLanes(f.axis[k]);
        const L::F q0 = L::dot3(axis, c.p[0]);
        const L::F q1 = L::dot3(axis, c.p[1]);
        const L::F q2 = L::dot3(axis, c.p[2]);
        ext_lo[k] = L::minimum(L::minimum(q0, q1), q2);
        ext_hi[k] = L::maximum(L::maximum(q0, q1), q2);
    }
    L::M keep = L::greaterEqual(ext_hi[2], L::splat(f.along_lo));
    for (int32_t k = 0; k < 2; ++k) {
        keep = L::both(keep, L::greaterEqual(ext_hi[k], L::splat(f.lo[k])));
        keep = L::both(keep, L::lessEqual(ext_lo[k], L::splat(f.hi[k])));
    }
    return L::laneBits(keep);
}

MELLARIN_LANE_FN uint32_t shadowLoadCullLanes(const MeshView& mesh, const uint32_t* triangles,
                                              int32_t count, Vec3 light, const Box3& origins,
                                              const ShadowFootprint& footprint,
                                              ShadowBlock& block) {
    const CornerLanes c = gatherCorners(mesh, count, [&](int32_t lane) { return triangles[lane]; });
    L::F ext_lo[3];
    L::F ext_hi[3];
    const uint32_t near = footprintKeeps(c, footprint, ext_lo, ext_hi) & lanesBelow(count);
    if (near == 0) {
        return 0;
    }
    // shadowPrecompute's operations.
    const L::V3 p0 = c.p[0];
    const L::V3 edge1 = sub3(c.p[1], p0);
    const L::V3 edge2 = sub3(c.p[2], p0);
    const L::V3 pvec = L::cross3(L::splat3(light), edge2);
    const L::F det = L::dot3(edge1, pvec);
    const L::F inv_det = L::div(L::splat(1.0f), det);
    const L::M alive = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    // shadowCull's operations.
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses = shadowMissesAll(asVVec(p0), asVVec(edge1), asVVec(edge2), asVVec(pvec),
                                     inv_det, boxInterval(origins), l);
    const uint32_t mask = L::laneBits(L::butNot(misses, alive)) & near;
    if (mask != 0) {
        store3(block.p0, p0);
        store3(block.p1, c.p[1]);
        store3(block.p2, c.p[2]);
        store3(block.e1, edge1);
        store3(block.e2, edge2);
        store3(block.pv, pvec);
        L::store(block.inv_det, inv_det);
        L::store(block.across_lo[0], ext_lo[0]);
        L::store(block.across_lo[1], ext_lo[1]);
        L::store(block.across_hi[0], ext_hi[0]);
        L::store(block.across_hi[1], ext_hi[1]);
        L::store(block.along_hi, ext_hi[2]);
        for (int32_t i = 0; i < count; ++i) {
            block.index[i] = triangles[i];
        }
        block.count = count;
    }
    return mask;
}

MELLARIN_LANE_FN uint64_t shadowNearLanes(const MeshView& mesh, const uint32_t* order,
                                          uint32_t first, int32_t count,
                                          const ShadowFootprint& near) {
    L::V3 axis[3];
    for (int32_t k = 0; k < 3; ++k) {
        axis[k] = axisLanes(near.axis[k]);
    }
    const L::F lo_a = L::splat(near.lo[0]);
    const L::F lo_b = L::splat(near.lo[1]);
    const L::F hi_a = L::splat(near.hi[0]);
    const L::F hi_b = L::splat(near.hi[1]);
    const L::F along_lo = L::splat(near.along_lo);
    // Corners with an index up to this one have all three coordinates and one more float
    // readable, so they are read in place (-1: none has).
    const int64_t last_loadable =
        mesh.positions != nullptr && mesh.position_count >= 4 ? (mesh.position_count - 4) / 3 : -1;
    uint64_t kept = 0;
    for (int32_t base = 0; base < count; base += kLanes) {
        const int32_t n = count - base < kLanes ? count - base : kLanes;
        uint32_t corner[kLanes];
        uint32_t highest = 0;
        const uint32_t at = first + static_cast<uint32_t>(base);
        for (int32_t lane = 0; lane < n; ++lane) {
            const uint32_t position = at + static_cast<uint32_t>(lane);
            const uint32_t triangle = order != nullptr ? order[position] : position;
            corner[lane] = mesh.indices[static_cast<int64_t>(triangle) * 3];
            highest = corner[lane] > highest ? corner[lane] : highest;
        }
        CornerRows rows;
        if (n == kLanes && static_cast<int64_t>(highest) <= last_loadable) {
            // The common case, without readVec3's tests lane by lane.
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                rows.at[lane] = mesh.positions + static_cast<int64_t>(corner[lane]) * 3;
            }
        } else {
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                if (lane < n) {
                    pointAtCorner(mesh, corner[lane], lane, &rows);
                } else {
                    static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    rows.at[lane] = kZero;
                }
            }
        }
        const L::V3 p = loadCornerRows(rows);
        // The same dot product footprintKeeps takes of each corner.
        const L::F qa = L::dot3(axis[0], p);
        const L::F qb = L::dot3(axis[1], p);
        const L::F ql = L::dot3(axis[2], p);
        L::M keep = L::greaterEqual(ql, along_lo);
        keep = L::both(keep, L::greaterEqual(qa, lo_a));
        keep = L::both(keep, L::lessEqual(qa, hi_a));
        keep = L::both(keep, L::greaterEqual(qb, lo_b));
        keep = L::both(keep, L::lessEqual(qb, hi_b));
        kept |= static_cast<uint64_t>(L::laneBits(keep) & lanesBelow(n)) << base;
    }
    return kept;
}

MELLARIN_LANE_FN void shadowPrepassLanes(const MeshView& mesh, const uint32_t* order,
                                         uint32_t first, int32_t count,
                                         const float (&axis)[kPrepassAxes][3],
                                         ShadowPrepassBlock& block) {
    const CornerLanes c = gatherCorners(mesh, count, [&](int32_t lane) {
        const uint32_t position = first + static_cast<uint32_t>(lane);
        return order != nullptr ? order[position] : position;
    });
    const L::F limit = L::splat(kMaxCoordinate);
    L::M tame = L::lessEqual(L::splat(0.0f), L::splat(0.0f));  // every lane
    for (int32_t corner = 0; corner < 3; ++corner) {
        store3(block.p[corner], c.p[corner]);
        const L::F* q[3] = {&c.p[corner].x, &c.p[corner].y, &c.p[corner].z};
        for (const L::F* v : q) {
            tame = L::both(tame, L::lessEqual(L::absolute(*v), limit));
        }
    }
    L::F widest = L::splat(0.0f);
    for (int32_t k = 0; k < kPrepassAxes; ++k) {
        const L::V3 a = axisLanes(axis[k]);
        const L::F q0 = L::dot3(a, c.p[0]);
        const L::F q1 = L::dot3(a, c.p[1]);
        const L::F q2 = L::dot3(a, c.p[2]);
        const L::F lo = L::minimum(L::minimum(q0, q1), q2);
        const L::F hi = L::maximum(L::maximum(q0, q1), q2);
        L::store(block.lo[k], lo);
        L::store(block.hi[k], hi);
        if (k < 3) {
            widest = L::maximum(widest, L::sub(hi, lo));
        }
    }
    // Lanes past count hold (0, 0, 0) corners, so their extents are 0; untame ones are masked.
    block.spread = L::largest(L::select(tame, widest, L::splat(0.0f)));
    block.tame = L::laneBits(tame) & lanesBelow(count);
}

MELLARIN_LANE_FN uint32_t shadowPrecomputeLanes(ShadowBlock& block, Vec3 light) {
    const L::V3 p0 = load3(block.p0);
    const L::V3 edge1 = sub3(load3(block.p1), p0);
    const L::V3 edge2 = sub3(load3(block.p2), p0);
    const L::V3 pvec = L::cross3(L::splat3(light), edge2);
    const L::F det = L::dot3(edge1, pvec);
    store3(block.e1, edge1);
    store3(block.e2, edge2);
    store3(block.pv, pvec);
    L::store(block.inv_det, L::div(L::splat(1.0f), det));
    const L::M alive = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    return L::laneBits(alive) & lanesBelow(block.count);
}

MELLARIN_LANE_FN uint32_t shadowCullLanes(const ShadowBlock& block, const Box3& origins,
                                          Vec3 light) {
    const VVec l{vset(light.x), vset(light.y), vset(light.z)};
    const M misses =
        shadowMissesAll(loadVec(block.p0), loadVec(block.e1), loadVec(block.e2), loadVec(block.pv),
                        L::load(block.inv_det), boxInterval(origins), l);
    return ~L::laneBits(misses) & lanesBelow(block.count);
}
