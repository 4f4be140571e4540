// The AVX2 + FMA shading kernel: shadeGroupScalar's operations on eight pixels at once.
//
// Exactness: the triangles are read as buildTriangle reads them (the same bounds test for every
// attribute of every corner, the same defaults, colours through clampByte(channel * 255), all
// bit for bit); from there every lane performs primaryDirection, intersectTriangle, lightHit,
// barycentricColor and shadeSurface with the same operations in the same order (lanes_avx2.h), the
// rejections as the same ordered comparisons, and every selection (maxOf, minOf, clampByte, the
// empty hit of a rejected ray) as a comparison that chooses the operand the scalar code chooses,
// NaN included. No libm function is involved: clampByte's rounding is exact integer arithmetic.
#include <cstring>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/shading.h"
#include "render/triangle_major/shading/shade_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include "math/lanes_avx2.h"
#include "render/primary_directions_avx2.h"

namespace mellarin {
namespace triangle_major {
namespace {

using lanes::V3;
using triangle_major::kLanes;

// tripleAvailable for eight vertex numbers: index * 3 + 2 < count, which for a whole number
// is index < count / 3 (unsigned, so that numbers of 2^31 and more are out too).
MELLARIN_AVX2 __m256i available8(const float* data, int32_t count, __m256i index) {
    if (data == nullptr || count < 3) {
        return _mm256_setzero_si256();
    }
    const __m256i last = _mm256_set1_epi32(count / 3 - 1);
    return _mm256_cmpeq_epi32(_mm256_max_epu32(index, last), last);
}

// readVec3 for eight vertex numbers: the triple bit for bit where it is available, else
// `fallback`. Lanes not available load nothing.
MELLARIN_AVX2 V3 readVec3x8(const float* data, int32_t count, __m256i index, Vec3 fallback) {
    const __m256i available = available8(data, count, index);
    if (_mm256_testz_si256(available, available)) {
        return lanes::splat(fallback);
    }
    const __m256i offset =
        _mm256_and_si256(_mm256_mullo_epi32(index, _mm256_set1_epi32(3)), available);
    const __m256 mask = _mm256_castsi256_ps(available);
    return V3{_mm256_mask_i32gather_ps(_mm256_set1_ps(fallback.x), data, offset, mask, 4),
              _mm256_mask_i32gather_ps(_mm256_set1_ps(fallback.y), data + 1, offset, mask, 4),
              _mm256_mask_i32gather_ps(_mm256_set1_ps(fallback.z), data + 2, offset, mask, 4)};
}

// clampByte(channel * 255) as a float.
MELLARIN_AVX2 __m256 colorByte8(__m256 channel) {
    return _mm256_cvtepi32_ps(lanes::clampByte8(_mm256_mul_ps(channel, _mm256_set1_ps(255.0f))));
}

// readColor for eight vertex numbers, each byte as a float: clampByte(channel * 255) where
// the triple is available, else `fallback` unconverted.
MELLARIN_AVX2 V3 readColor8(const float* data, int32_t count, __m256i index, Rgb8 fallback) {
    const V3 base{_mm256_set1_ps(static_cast<float>(fallback.r)),
                  _mm256_set1_ps(static_cast<float>(fallback.g)),
                  _mm256_set1_ps(static_cast<float>(fallback.b))};
    const __m256i available = available8(data, count, index);
    if (_mm256_testz_si256(available, available)) {
        return base;
    }
    const V3 raw = readVec3x8(data, count, index, Vec3{0.0f, 0.0f, 0.0f});
    const __m256 mask = _mm256_castsi256_ps(available);
    return V3{_mm256_blendv_ps(base.x, colorByte8(raw.x), mask),
              _mm256_blendv_ps(base.y, colorByte8(raw.y), mask),
              _mm256_blendv_ps(base.z, colorByte8(raw.z), mask)};
}

// The empty hit's zeros where the ray was rejected.
MELLARIN_AVX2 V3 keepOrZero(V3 v, __m256 keep) {
    return V3{_mm256_and_ps(v.x, keep), _mm256_and_ps(v.y, keep), _mm256_and_ps(v.z, keep)};
}

// weightedSum(w, a, u, b, v, c): fma(v, c, fma(w, a, u * b)).
MELLARIN_AVX2 __m256 weightedSum8(__m256 w, __m256 a, __m256 u, __m256 b, __m256 v, __m256 c) {
    return _mm256_fmadd_ps(v, c, _mm256_fmadd_ps(w, a, _mm256_mul_ps(u, b)));
}

MELLARIN_AVX2 V3 weightedSum8(__m256 w, V3 a, __m256 u, V3 b, __m256 v, V3 c) {
    return V3{weightedSum8(w, a.x, u, b.x, v, c.x), weightedSum8(w, a.y, u, b.y, v, c.y),
              weightedSum8(w, a.z, u, b.z, v, c.z)};
}

// clampByte of each channel, back as floats (exact: 0 .. 255).
MELLARIN_AVX2 V3 clampBytes8(V3 c) {
    return V3{_mm256_cvtepi32_ps(lanes::clampByte8(c.x)),
              _mm256_cvtepi32_ps(lanes::clampByte8(c.y)),
              _mm256_cvtepi32_ps(lanes::clampByte8(c.z))};
}

// shadeSurface: each channel times the shade, rounded to a byte; all eight colours are
// written (out holds kLanes), three bytes each, packed as Rgb8 lays them out.
MELLARIN_AVX2 void storeShaded(V3 surface, __m256 shade, Rgb8* out) {
    static_assert(sizeof(Rgb8) == 3, "colours are packed three bytes each");
    const __m256i r = lanes::clampByte8(_mm256_mul_ps(surface.x, shade));
    const __m256i g = lanes::clampByte8(_mm256_mul_ps(surface.y, shade));
    const __m256i b = lanes::clampByte8(_mm256_mul_ps(surface.z, shade));
    const __m256i words =
        _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16)));
    // In each half, the three low bytes of its four words to its first twelve bytes.
    const __m256i packed = _mm256_shuffle_epi8(
        words, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
    std::memcpy(out, bytes, 12);
    std::memcpy(out + 4, bytes + 16, 12);
}

// shadeFactor: clamp01(fma(diffuse, lambert, ambient)).
MELLARIN_AVX2 __m256 shadeFactor8(const RenderSetup& s, __m256 lambert) {
    const __m256 shade =
        _mm256_fmadd_ps(_mm256_set1_ps(s.diffuse), lambert, _mm256_set1_ps(s.ambient));
    return lanes::maxOf8(_mm256_setzero_ps(), lanes::minOf8(_mm256_set1_ps(1.0f), shade));
}

// One group's values between the steps of the kernel. The steps are functions of their own so
// that an unoptimised build, which gives every temporary of a function its own stack slot,
// never holds all of them in one frame: the render call must fit in 64 KiB in every build.
struct GroupLanes {
    V3 direction;
    V3 pos[3];
    V3 nrm[3];
    V3 rgb[3];
    // The hit: t, u, v and the weight of the first corner, all +0 where the ray was rejected
    // (keep clear), as in the empty hit.
    __m256 keep;
    __m256 t;
    __m256 u;
    __m256 v;
    __m256 w;
    __m256 lambert;
};

// buildTriangle for the lanes' triangles: the corners' vertex numbers, entries 3k .. 3k + 2
// of the index list (below 2^31: the list's length is an int32), then each attribute read on
// its own.
MELLARIN_AVX2 void readTriangles(const Frame& frame, const uint32_t* triangles, GroupLanes& g) {
    const MeshView& m = *frame.mesh;
    const __m256i first = _mm256_mullo_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(triangles)), _mm256_set1_epi32(3));
    const int* indices = reinterpret_cast<const int*>(m.indices);
    for (int32_t c = 0; c < 3; ++c) {
        const __m256i corner = _mm256_i32gather_epi32(indices + c, first, 4);
        g.pos[c] = readVec3x8(m.positions, m.position_count, corner, kDefaultPosition);
        g.nrm[c] = readVec3x8(m.normals, m.normal_count, corner, kDefaultNormal);
        g.rgb[c] = readColor8(m.colors, m.color_count, corner, frame.base_rgb);
    }
}

// intersectTriangle from the eye along each lane's direction.
MELLARIN_AVX2 void intersectTriangles(Vec3 eye, GroupLanes& g) {
    const V3 d = g.direction;
    const V3 p0 = g.pos[0];
    const V3 edge1 = lanes::sub8(g.pos[1], p0);
    const V3 edge2 = lanes::sub8(g.pos[2], p0);
    const V3 pvec = lanes::cross8(d, edge2);
    const __m256 det = lanes::dot8(edge1, pvec);
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    __m256 keep = _mm256_cmp_ps(_mm256_and_ps(det, abs_mask), _mm256_set1_ps(kDeterminantEpsilon),
                                _CMP_NLT_UQ);
    const __m256 inv_det = _mm256_div_ps(one, det);
    const V3 tvec = lanes::sub8(lanes::splat(eye), p0);
    const __m256 u = _mm256_mul_ps(lanes::dot8(tvec, pvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, zero, _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, one, _CMP_NGT_UQ));
    const V3 qvec = lanes::cross8(tvec, edge1);
    const __m256 v = _mm256_mul_ps(lanes::dot8(d, qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, zero, _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), one, _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(lanes::dot8(edge2, qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    g.keep = keep;
    g.t = _mm256_and_ps(t, keep);
    g.u = _mm256_and_ps(u, keep);
    g.v = _mm256_and_ps(v, keep);
    g.w = _mm256_sub_ps(_mm256_sub_ps(one, g.u), g.v);  // firstCornerWeight
}

// lightHit: the normal, the Lambert term and the shadow origin; returns needs_shadow_ray.
MELLARIN_AVX2 __m256 lightHits(const RenderSetup& s, GroupLanes& g, ShadeGroup& group) {
    const __m256 zero = _mm256_setzero_ps();
    const V3 normal = lanes::normalize8(weightedSum8(g.w, keepOrZero(g.nrm[0], g.keep), g.u,
                                                     keepOrZero(g.nrm[1], g.keep), g.v,
                                                     keepOrZero(g.nrm[2], g.keep)));
    const V3 point = lanes::add8(lanes::splat(s.eye), lanes::scale8(g.direction, g.t));
    g.lambert = lanes::maxOf8(zero, lanes::dot8(normal, lanes::splat(s.light)));
    const __m256 needs_shadow =
        s.shadows_on ? _mm256_cmp_ps(g.lambert, zero, _CMP_GT_OQ) : _mm256_setzero_ps();
    const V3 offset = lanes::add8(point, lanes::scale8(normal, _mm256_set1_ps(kShadowOffset)));
    _mm256_storeu_ps(group.origin_x, _mm256_blendv_ps(point.x, offset.x, needs_shadow));
    _mm256_storeu_ps(group.origin_y, _mm256_blendv_ps(point.y, offset.y, needs_shadow));
    _mm256_storeu_ps(group.origin_z, _mm256_blendv_ps(point.z, offset.z, needs_shadow));
    return needs_shadow;
}

// barycentricColor, then shadeSurface lit and in shadow.
MELLARIN_AVX2 void shadeColors(const RenderSetup& s, const GroupLanes& g, ShadeGroup& group) {
    const V3 surface =
        clampBytes8(weightedSum8(g.w, keepOrZero(g.rgb[0], g.keep), g.u,
                                 keepOrZero(g.rgb[1], g.keep), g.v, keepOrZero(g.rgb[2], g.keep)));
    storeShaded(surface, shadeFactor8(s, g.lambert), group.lit);
    storeShaded(surface, shadeFactor8(s, _mm256_setzero_ps()), group.dark);
}

}  // namespace

MELLARIN_AVX2 uint32_t shadeGroupAvx2(const Frame& frame, ShadeGroup& group, int32_t n) {
    // Lanes beyond n repeat lane 0, so that every lane computes on values that exist.
    alignas(32) int32_t xs[kLanes];
    alignas(32) int32_t ys[kLanes];
    alignas(32) uint32_t triangles[kLanes];
    for (int32_t i = 0; i < kLanes; ++i) {
        const int32_t lane = i < n ? i : 0;
        xs[i] = group.x[lane];
        ys[i] = group.y[lane];
        triangles[i] = group.triangle[lane];
    }
    GroupLanes g;
    g.direction = lanes::primaryDirections8(
        *frame.setup, _mm256_load_si256(reinterpret_cast<const __m256i*>(xs)),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(ys)), frame.width, frame.height);
    readTriangles(frame, triangles, g);
    intersectTriangles(frame.setup->eye, g);
    const __m256 needs_shadow = lightHits(*frame.setup, g, group);
    shadeColors(*frame.setup, g, group);
    const uint32_t lanes_in_use = n >= kLanes ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(needs_shadow)) & lanes_in_use;
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
