// The lane kernels (LaneKernels), written once over the lane type L of math/lanes8.h and
// included, inside an unnamed namespace, by each instruction set's table
// (lane_kernels_scalar.cpp, lane_kernels_avx2.cpp). The terms that do not depend on the ray are
// made eight triangles at a time with primaryTerms' and shadowTerms' operations, then each lane
// performs intersectTriangle's remaining operations in the same order on the same float
// operands (vec3_lanes.inl: every std::fma of dot and cross fused, nothing else). Rejections
// are the walk's ordered comparisons written as "not rejected", so a NaN never rejects.

namespace L = lanes8;

#include "render/camera_lanes.inl"

constexpr int32_t kBlock = 8;  // triangles whose ray-independent terms are made together

// The positions buildTriangle would give triangle k, into lane i: component c of corner j at
// [j][c][i] (tripleAvailable's test, written out so that it is compiled for this target).
MELLARIN_LANE_FN inline void loadTriangle(const MeshView& mesh, int64_t k, int32_t i,
                                          float (&corner)[3][3][kBlock]) {
    for (int32_t j = 0; j < 3; ++j) {
        const uint32_t index = mesh.indices[k * 3 + j];
        const int64_t last = static_cast<int64_t>(index) * 3 + 2;
        Vec3 p = kDefaultPosition;
        if (mesh.positions != nullptr && last < static_cast<int64_t>(mesh.position_count)) {
            const float* triple = mesh.positions + (last - 2);
            p = Vec3{triple[0], triple[1], triple[2]};
        }
        corner[j][0][i] = p.x;
        corner[j][1][i] = p.y;
        corner[j][2][i] = p.z;
    }
}

// Entries first .. first + count - 1 of the list into lanes 0 .. count - 1; later lanes are
// zero.
MELLARIN_LANE_FN void loadCorners(const MeshView& mesh, TriangleList list, int64_t first,
                                  int32_t count, float (&corner)[3][3][kBlock]) {
    for (int32_t i = 0; i < kBlock; ++i) {
        if (i < count) {
            loadTriangle(mesh, list.numbers != nullptr ? list.numbers[first + i] : first + i, i,
                         corner);
            continue;
        }
        for (int32_t j = 0; j < 3; ++j) {
            corner[j][0][i] = 0.0f;
            corner[j][1][i] = 0.0f;
            corner[j][2][i] = 0.0f;
        }
    }
}

MELLARIN_LANE_FN inline L::V3 loadLanes(const float (&v)[3][kBlock]) {
    return L::V3{L::load(v[0]), L::load(v[1]), L::load(v[2])};
}

MELLARIN_LANE_FN inline void storeLanes(float (&out)[3][kBlock], L::V3 v) {
    L::store(out[0], v.x);
    L::store(out[1], v.y);
    L::store(out[2], v.z);
}

// One component of lane j, in all eight lanes.
MELLARIN_LANE_FN inline L::V3 splatLane(const float (&v)[3][kBlock], int32_t j) {
    return L::V3{L::splat(v[0][j]), L::splat(v[1][j]), L::splat(v[2][j])};
}

MELLARIN_LANE_FN inline L::V3 loadRays(const RayLanes& rays) {
    return L::V3{L::load(rays.x), L::load(rays.y), L::load(rays.z)};
}

MELLARIN_LANE_FN inline L::V3 sub3(L::V3 a, L::V3 b) {
    return L::V3{L::sub(a.x, b.x), L::sub(a.y, b.y), L::sub(a.z, b.z)};
}

// primaryTerms of eight triangles, lane by lane: the same operations on the same operands.
struct PrimaryBlock {
    float edge1[3][kBlock];
    float edge2[3][kBlock];
    float tvec[3][kBlock];
    float qvec[3][kBlock];
    float tnum[kBlock];
};

MELLARIN_LANE_FN void primaryBlock(const float (&corner)[3][3][kBlock], Vec3 eye, PrimaryBlock* b) {
    const L::V3 p0 = loadLanes(corner[0]);
    const L::V3 edge1 = sub3(loadLanes(corner[1]), p0);
    const L::V3 edge2 = sub3(loadLanes(corner[2]), p0);
    const L::V3 tvec = sub3(L::splat3(eye), p0);
    const L::V3 qvec = L::cross3(tvec, edge1);
    storeLanes(b->edge1, edge1);
    storeLanes(b->edge2, edge2);
    storeLanes(b->tvec, tvec);
    storeLanes(b->qvec, qvec);
    L::store(b->tnum, L::dot3(edge2, qvec));
}

MELLARIN_LANE_FN uint32_t closestHitsLanes(const MeshView& mesh, Vec3 eye,
                                           const RayLanes& directions, int32_t n,
                                           uint32_t* holder) {
    const L::V3 d = loadRays(directions);
    const L::F one = L::splat(1.0f);
    const L::F zero = L::splat(0.0f);
    L::F best_t = zero;
    L::I best_k = L::splatInt(0);
    L::M found = L::noLanes();
    const TriangleList all{nullptr, static_cast<int64_t>(mesh.index_count) / 3};
    for (int64_t first = 0; first < all.count; first += kBlock) {
        const int32_t count =
            all.count - first < kBlock ? static_cast<int32_t>(all.count - first) : kBlock;
        float corner[3][3][kBlock];
        loadCorners(mesh, all, first, count, corner);
        PrimaryBlock terms;
        primaryBlock(corner, eye, &terms);
        for (int32_t j = 0; j < count; ++j) {
            const L::V3 pvec = L::cross3(d, splatLane(terms.edge2, j));
            const L::F det = L::dot3(splatLane(terms.edge1, j), pvec);
            // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1),
            // !(t < tmin).
            L::M keep = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
            const L::F inv_det = L::div(one, det);
            const L::F u = L::mul(L::dot3(splatLane(terms.tvec, j), pvec), inv_det);
            keep = L::both(keep, L::both(L::notLess(u, zero), L::notGreater(u, one)));
            const L::F v = L::mul(L::dot3(d, splatLane(terms.qvec, j)), inv_det);
            keep = L::both(keep, L::notLess(v, zero));
            keep = L::both(keep, L::notGreater(L::add(u, v), one));
            const L::F t = L::mul(L::splat(terms.tnum[j]), inv_det);
            keep = L::both(keep, L::notLess(t, L::splat(kMinHitT)));
            if (L::laneBits(keep) == 0) {
                continue;
            }
            // closestHit's rule: the first hit unconditionally, later ones only when strictly
            // nearer (an ordered test: nothing replaces a NaN, a NaN replaces nothing).
            const L::M nearer =
                L::either(L::butNot(found, keep), L::both(keep, L::less(t, best_t)));
            best_t = L::select(nearer, t, best_t);
            best_k = L::selectInt(nearer, L::splatInt(static_cast<int32_t>(first + j)), best_k);
            found = L::either(found, keep);
        }
    }
    L::storeInt(reinterpret_cast<int32_t*>(holder), best_k);
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    return L::laneBits(found) & lanes;
}

// shadowTerms of eight triangles, lane by lane; bit i of the result set where the
// determinant is not rejected.
struct ShadowTermBlock {
    float pos0[3][kBlock];
    float edge1[3][kBlock];
    float edge2[3][kBlock];
    float pvec[3][kBlock];
    float inv_det[kBlock];
};

MELLARIN_LANE_FN uint32_t shadowTermBlock(const float (&corner)[3][3][kBlock], Vec3 light,
                                          ShadowTermBlock* b) {
    const L::V3 p0 = loadLanes(corner[0]);
    const L::V3 edge1 = sub3(loadLanes(corner[1]), p0);
    const L::V3 edge2 = sub3(loadLanes(corner[2]), p0);
    const L::V3 pvec = L::cross3(L::splat3(light), edge2);
    const L::F det = L::dot3(edge1, pvec);
    const L::M alive = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    storeLanes(b->pos0, p0);
    storeLanes(b->edge1, edge1);
    storeLanes(b->edge2, edge2);
    storeLanes(b->pvec, pvec);
    L::store(b->inv_det, L::div(L::splat(1.0f), det));
    return L::laneBits(alive);
}

MELLARIN_LANE_FN uint32_t anyHitsLanes(const MeshView& mesh, TriangleList triangles, Vec3 light,
                                       const RayLanes& origins, int32_t n) {
    const L::V3 o = loadRays(origins);
    const L::V3 l = L::splat3(light);
    const L::F one = L::splat(1.0f);
    const L::F zero = L::splat(0.0f);
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    uint32_t occluded = 0;
    for (int64_t first = 0; first < triangles.count && occluded != lanes; first += kBlock) {
        const int32_t count = triangles.count - first < kBlock
                                  ? static_cast<int32_t>(triangles.count - first)
                                  : kBlock;
        float corner[3][3][kBlock];
        loadCorners(mesh, triangles, first, count, corner);
        ShadowTermBlock terms;
        // The determinant is the same for every shadow ray: a rejected one rejects them all.
        uint32_t alive = shadowTermBlock(corner, light, &terms) & ((1u << count) - 1u);
        while (alive != 0 && occluded != lanes) {
            const int32_t j = __builtin_ctz(alive);
            alive &= alive - 1;
            const L::V3 tvec = sub3(o, splatLane(terms.pos0, j));
            const L::F inv_det = L::splat(terms.inv_det[j]);
            // Not rejected: !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin); then
            // anyHit's own ordered t < max_t.
            const L::F u = L::mul(L::dot3(tvec, splatLane(terms.pvec, j)), inv_det);
            L::M keep = L::both(L::notLess(u, zero), L::notGreater(u, one));
            const L::V3 qvec = L::cross3(tvec, splatLane(terms.edge1, j));
            const L::F v = L::mul(L::dot3(l, qvec), inv_det);
            keep = L::both(keep, L::notLess(v, zero));
            keep = L::both(keep, L::notGreater(L::add(u, v), one));
            const L::F t = L::mul(L::dot3(splatLane(terms.edge2, j), qvec), inv_det);
            keep = L::both(keep, L::notLess(t, L::splat(kMinHitT)));
            keep = L::both(keep, L::less(t, L::splat(kShadowMaxT)));
            occluded |= L::laneBits(keep) & lanes;
        }
    }
    return occluded;
}

// intersectTriangle for eight rays from one origin, each against the triangle of its lane:
// the accepted lanes, with t in t_out (0 in the lanes it rejects, as a zeroed Hit holds).
// Called, not inlined, and passed memory rather than registers: an unoptimised build then
// keeps one set of its temporaries on the stack instead of one per call site.
__attribute__((noinline)) MELLARIN_LANE_FN uint32_t intersectLanes(
    Vec3 origin, const RayLanes& directions, const float (&corner)[3][3][kBlock], float* t_out) {
    const L::F one = L::splat(1.0f);
    const L::F zero = L::splat(0.0f);
    const L::V3 d = loadRays(directions);
    const L::V3 p0 = loadLanes(corner[0]);
    const L::V3 edge1 = sub3(loadLanes(corner[1]), p0);
    const L::V3 edge2 = sub3(loadLanes(corner[2]), p0);
    const L::V3 pvec = L::cross3(d, edge2);
    const L::F det = L::dot3(edge1, pvec);
    L::M keep = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    const L::F inv_det = L::div(one, det);
    const L::V3 tvec = sub3(L::splat3(origin), p0);
    const L::F u = L::mul(L::dot3(tvec, pvec), inv_det);
    keep = L::both(keep, L::both(L::notLess(u, zero), L::notGreater(u, one)));
    const L::V3 qvec = L::cross3(tvec, edge1);
    const L::F v = L::mul(L::dot3(d, qvec), inv_det);
    keep = L::both(keep, L::notLess(v, zero));
    keep = L::both(keep, L::notGreater(L::add(u, v), one));
    const L::F t = L::mul(L::dot3(edge2, qvec), inv_det);
    keep = L::both(keep, L::notLess(t, L::splat(kMinHitT)));
    L::store(t_out, L::select(keep, t, zero));
    return L::laneBits(keep);
}

// primaryDirection for the lanes' pixels, into memory (called, for the reason above).
__attribute__((noinline)) MELLARIN_LANE_FN void directionsOf(const Frame& frame,
                                                             const PixelLanes& pixels,
                                                             RayLanes* directions) {
    const L::V3 d = primaryDirections(*frame.setup, L::loadInt(pixels.x), L::loadInt(pixels.y),
                                      frame.width, frame.height);
    L::store(directions->x, d.x);
    L::store(directions->y, d.y);
    L::store(directions->z, d.z);
}

MELLARIN_LANE_FN uint32_t takePixelsLanes(const Frame& frame, const PixelLanes& pixels, int32_t n,
                                          uint32_t candidate, const uint32_t* holder,
                                          uint32_t held) {
    RayLanes directions;
    directionsOf(frame, pixels, &directions);
    const MeshView& mesh = *frame.mesh;
    const Vec3 eye = frame.setup->eye;
    // The candidate in every lane: its corners read once.
    float corner[3][3][kBlock];
    loadTriangle(mesh, candidate, 0, corner);
    for (int32_t j = 0; j < 3; ++j) {
        for (int32_t c = 0; c < 3; ++c) {
            L::store(corner[j][c], L::splat(corner[j][c][0]));
        }
    }
    float t[kBlock];
    const uint32_t lanes = n >= kRayLanes ? 0xFFu : (1u << n) - 1u;
    uint32_t take = intersectLanes(eye, directions, corner, t) & lanes;
    // A NaN t is never smaller than the holder's: such lanes keep their holder untested.
    const L::F t8 = L::load(t);
    take &= ~held | L::laneBits(L::lessEqual(L::absolute(t8), L::splat(HUGE_VALF)));
    const uint32_t contest = take & held;
    if (contest == 0) {
        return take;
    }
    // The holders' t for the same rays, recomputed as the walk would hold it.
    // (The other lanes keep the candidate.)
    for (uint32_t bits = contest; bits != 0; bits &= bits - 1) {
        const int32_t i = __builtin_ctz(bits);
        loadTriangle(mesh, holder[i], i, corner);
    }
    float held_t[kBlock];
    (void)intersectLanes(eye, directions, corner, held_t);
    const uint32_t nearer = L::laneBits(L::less(t8, L::load(held_t)));
    return take & (~contest | nearer);
}
