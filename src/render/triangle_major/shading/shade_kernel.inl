// The shading kernel (ShadeGroupFn), written once over the lane type L of math/lanes8.h and
// included, inside an unnamed namespace, by each instruction set's source
// (shade_kernel_scalar.cpp, shade_kernel_avx2.cpp).
//
// Exactness: the triangles are read as buildTriangle reads them (the same bounds test for every
// attribute of every corner, the same defaults, colours through clampByte(channel * 255), all
// bit for bit); from there every lane performs primaryDirection, intersectTriangle, lightHit,
// barycentricColor and shadeSurface with the same operations in the same order
// [exactness L1], the rejections as the same ordered comparisons, and every selection (maxOf,
// minOf, clampByte, the empty hit of a rejected ray) as a comparison that chooses the operand
// the scalar code chooses, NaN included.

namespace L = lanes8;

#include "render/camera_lanes.inl"

// tripleAvailable for eight vertex numbers: index * 3 + 2 < count, which for a whole number
// is index < count / 3 (unsigned, so that numbers of 2^31 and more are out too).
MELLARIN_LANE_FN inline L::M availableLanes(const float* data, int32_t count, L::I index) {
    if (data == nullptr || count < 3) {
        return L::noLanes();
    }
    return L::atMostUnsigned(index, count / 3 - 1);
}

// readVec3 for eight vertex numbers: the triple bit for bit where it is available, else
// `fallback`. Lanes not available load nothing.
MELLARIN_LANE_FN L::V3 readVec3Lanes(const float* data, int32_t count, L::I index, Vec3 fallback) {
    const L::M available = availableLanes(data, count, index);
    if (L::laneBits(available) == 0) {
        return L::splat3(fallback);
    }
    const L::I offset = L::mulInt(index, 3);
    return L::V3{L::gatherOr(data, offset, available, fallback.x),
                 L::gatherOr(data + 1, offset, available, fallback.y),
                 L::gatherOr(data + 2, offset, available, fallback.z)};
}

// clampByte(channel * 255) as a float.
MELLARIN_LANE_FN inline L::F colorByte(L::F channel) {
    return L::fromInt(L::clampBytes(L::mul(channel, L::splat(255.0f))));
}

// readColor for eight vertex numbers, each byte as a float: clampByte(channel * 255) where
// the triple is available, else `fallback` unconverted.
MELLARIN_LANE_FN L::V3 readColorLanes(const float* data, int32_t count, L::I index, Rgb8 fallback) {
    const L::V3 base{L::splat(static_cast<float>(fallback.r)),
                     L::splat(static_cast<float>(fallback.g)),
                     L::splat(static_cast<float>(fallback.b))};
    const L::M available = availableLanes(data, count, index);
    if (L::laneBits(available) == 0) {
        return base;
    }
    const L::V3 raw = readVec3Lanes(data, count, index, Vec3{0.0f, 0.0f, 0.0f});
    return L::V3{L::select(available, colorByte(raw.x), base.x),
                 L::select(available, colorByte(raw.y), base.y),
                 L::select(available, colorByte(raw.z), base.z)};
}

// The empty hit's zeros where the ray was rejected.
MELLARIN_LANE_FN inline L::V3 keepOrZero(L::V3 v, L::M keep) {
    const L::F zero = L::splat(0.0f);
    return L::V3{L::select(keep, v.x, zero), L::select(keep, v.y, zero),
                 L::select(keep, v.z, zero)};
}

// weightedSum(w, a, u, b, v, c): fma(v, c, fma(w, a, u * b)).
MELLARIN_LANE_FN inline L::F weightedSum(L::F w, L::F a, L::F u, L::F b, L::F v, L::F c) {
    return L::fmadd(v, c, L::fmadd(w, a, L::mul(u, b)));
}

MELLARIN_LANE_FN inline L::V3 weightedSum3(L::F w, L::V3 a, L::F u, L::V3 b, L::F v, L::V3 c) {
    return L::V3{weightedSum(w, a.x, u, b.x, v, c.x), weightedSum(w, a.y, u, b.y, v, c.y),
                 weightedSum(w, a.z, u, b.z, v, c.z)};
}

// maxOf(a, b) = a < b ? b : a and minOf(a, b) = b < a ? b : a, NaN as there.
MELLARIN_LANE_FN inline L::F maxOfLanes(L::F a, L::F b) {
    return L::select(L::less(a, b), b, a);
}

MELLARIN_LANE_FN inline L::F minOfLanes(L::F a, L::F b) {
    return L::select(L::less(b, a), b, a);
}

// shadeSurface: each channel times the shade, rounded to a byte; all eight colours are
// written (out holds kLanes).
MELLARIN_LANE_FN void storeShaded(L::V3 surface, L::F shade, Rgb8* out) {
    int32_t r[8];
    int32_t g[8];
    int32_t b[8];
    L::storeInt(r, L::clampBytes(L::mul(surface.x, shade)));
    L::storeInt(g, L::clampBytes(L::mul(surface.y, shade)));
    L::storeInt(b, L::clampBytes(L::mul(surface.z, shade)));
    for (int32_t i = 0; i < kLanes; ++i) {
        out[i] = Rgb8{static_cast<uint8_t>(r[i]), static_cast<uint8_t>(g[i]),
                      static_cast<uint8_t>(b[i])};
    }
}

// shadeFactor: clamp01(fma(diffuse, lambert, ambient)).
MELLARIN_LANE_FN inline L::F shadeFactorLanes(const RenderSetup& s, L::F lambert) {
    const L::F shade = L::fmadd(L::splat(s.diffuse), lambert, L::splat(s.ambient));
    return maxOfLanes(L::splat(0.0f), minOfLanes(L::splat(1.0f), shade));
}

// One group's values between the steps of the kernel. The steps are functions of their own so
// that an unoptimised build, which gives every temporary of a function its own stack slot,
// never holds all of them in one frame: the render call must fit in 64 KiB in every build.
struct GroupLanes {
    L::V3 direction;
    L::V3 pos[3];
    L::V3 nrm[3];
    L::V3 rgb[3];
    // The hit: t, u, v and the weight of the first corner, all +0 where the ray was rejected
    // (keep clear), as in the empty hit.
    L::M keep;
    L::F t;
    L::F u;
    L::F v;
    L::F w;
    L::F lambert;
};

// buildTriangle for the lanes' triangles: the corners' vertex numbers, entries 3k .. 3k + 2
// of the index list (below 2^31: the list's length is an int32), then each attribute read on
// its own.
MELLARIN_LANE_FN void readTriangles(const Frame& frame, const int32_t* triangles, GroupLanes& g) {
    const MeshView& m = *frame.mesh;
    const L::I first = L::mulInt(L::loadInt(triangles), 3);
    const int32_t* indices = reinterpret_cast<const int32_t*>(m.indices);
    for (int32_t c = 0; c < 3; ++c) {
        const L::I corner = L::gatherInt(indices + c, first);
        g.pos[c] = readVec3Lanes(m.positions, m.position_count, corner, kDefaultPosition);
        g.nrm[c] = readVec3Lanes(m.normals, m.normal_count, corner, kDefaultNormal);
        g.rgb[c] = readColorLanes(m.colors, m.color_count, corner, frame.base_rgb);
    }
}

MELLARIN_LANE_FN inline L::V3 difference3(L::V3 a, L::V3 b) {
    return L::V3{L::sub(a.x, b.x), L::sub(a.y, b.y), L::sub(a.z, b.z)};
}

// intersectTriangle from the eye along each lane's direction.
MELLARIN_LANE_FN void intersectTriangles(Vec3 eye, GroupLanes& g) {
    const L::V3 d = g.direction;
    const L::V3 p0 = g.pos[0];
    const L::V3 edge1 = difference3(g.pos[1], p0);
    const L::V3 edge2 = difference3(g.pos[2], p0);
    const L::V3 pvec = L::cross3(d, edge2);
    const L::F det = L::dot3(edge1, pvec);
    const L::F one = L::splat(1.0f);
    const L::F zero = L::splat(0.0f);
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    L::M keep = L::notLess(L::absolute(det), L::splat(kDeterminantEpsilon));
    const L::F inv_det = L::div(one, det);
    const L::V3 tvec = difference3(L::splat3(eye), p0);
    const L::F u = L::mul(L::dot3(tvec, pvec), inv_det);
    keep = L::both(keep, L::both(L::notLess(u, zero), L::notGreater(u, one)));
    const L::V3 qvec = L::cross3(tvec, edge1);
    const L::F v = L::mul(L::dot3(d, qvec), inv_det);
    keep = L::both(keep, L::notLess(v, zero));
    keep = L::both(keep, L::notGreater(L::add(u, v), one));
    const L::F t = L::mul(L::dot3(edge2, qvec), inv_det);
    keep = L::both(keep, L::notLess(t, L::splat(kMinHitT)));
    g.keep = keep;
    g.t = L::select(keep, t, zero);
    g.u = L::select(keep, u, zero);
    g.v = L::select(keep, v, zero);
    g.w = L::sub(L::sub(one, g.u), g.v);  // firstCornerWeight
}

// lightHit: the normal, the Lambert term and the shadow origin; returns needs_shadow_ray.
MELLARIN_LANE_FN L::M lightHits(const RenderSetup& s, GroupLanes& g, ShadeGroup& group) {
    const L::F zero = L::splat(0.0f);
    const L::V3 normal = L::normalize3(weightedSum3(g.w, keepOrZero(g.nrm[0], g.keep), g.u,
                                                    keepOrZero(g.nrm[1], g.keep), g.v,
                                                    keepOrZero(g.nrm[2], g.keep)));
    const L::V3 point = L::add3(L::splat3(s.eye), L::scale3(g.direction, g.t));
    g.lambert = maxOfLanes(zero, L::dot3(normal, L::splat3(s.light)));
    const L::M needs_shadow = s.shadows_on ? L::less(zero, g.lambert) : L::noLanes();
    const L::V3 offset = L::add3(point, L::scale3(normal, L::splat(kShadowOffset)));
    L::store(group.origin_x, L::select(needs_shadow, offset.x, point.x));
    L::store(group.origin_y, L::select(needs_shadow, offset.y, point.y));
    L::store(group.origin_z, L::select(needs_shadow, offset.z, point.z));
    return needs_shadow;
}

// barycentricColor, then shadeSurface lit and in shadow.
MELLARIN_LANE_FN void shadeColors(const RenderSetup& s, const GroupLanes& g, ShadeGroup& group) {
    const L::V3 raw = weightedSum3(g.w, keepOrZero(g.rgb[0], g.keep), g.u,
                                   keepOrZero(g.rgb[1], g.keep), g.v, keepOrZero(g.rgb[2], g.keep));
    // clampByte of each channel, back as floats (exact: 0 .. 255).
    const L::V3 surface{L::fromInt(L::clampBytes(raw.x)), L::fromInt(L::clampBytes(raw.y)),
                        L::fromInt(L::clampBytes(raw.z))};
    storeShaded(surface, shadeFactorLanes(s, g.lambert), group.lit);
    storeShaded(surface, shadeFactorLanes(s, L::splat(0.0f)), group.dark);
}

MELLARIN_LANE_FN uint32_t shadeGroupLanes(const Frame& frame, ShadeGroup& group, int32_t n) {
    // Lanes beyond n repeat lane 0, so that every lane computes on values that exist.
    int32_t xs[kLanes];
    int32_t ys[kLanes];
    int32_t triangles[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) {
        const int32_t lane = i < n ? i : 0;
        xs[i] = group.x[lane];
        ys[i] = group.y[lane];
        triangles[i] = static_cast<int32_t>(group.triangle[lane]);
    }
    GroupLanes g;
    g.direction =
        primaryDirections(*frame.setup, L::loadInt(xs), L::loadInt(ys), frame.width, frame.height);
    readTriangles(frame, triangles, g);
    intersectTriangles(frame.setup->eye, g);
    const L::M needs_shadow = lightHits(*frame.setup, g, group);
    shadeColors(*frame.setup, g, group);
    const uint32_t lanes_in_use = n >= kLanes ? 0xFFu : (1u << n) - 1u;
    return L::laneBits(needs_shadow) & lanes_in_use;
}
