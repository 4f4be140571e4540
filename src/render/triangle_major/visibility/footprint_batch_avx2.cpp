// The AVX2 footprint kernel: primaryTerms in float lanes, then makeFootprint in four double
// lanes.
//
// Exactness: every lane performs makeFootprint's operations in its order on its operands, one
// IEEE double vector operation for each scalar one: products, sums, quotients and square roots
// correctly rounded, never fused (the library is built with -ffp-contract=off, and no fmadd is
// used here); |x| as a cleared sign bit, ceil and floor as roundpd, which are exact. Every
// comparison is the same ordered or unordered predicate as the scalar one, and every `p ? a : b`
// is a blend on that predicate, except where the operand order of minpd / maxpd (first operand
// when it compares less / greater, else the second) is that very choice. So each field comes
// out bit for bit as makeFootprint's. The lanes keep to makeFootprint's common path: where it
// would leave it (a corner too close to or behind the eye plane, a centroid outside the form
// region or far off, rows proven with neither of its first two guesses), the lane is handed to
// makeFootprint itself.
#include "geometry/intersect.h"
#include "render/triangle_major/shared/kernels.h"
#include "render/triangle_major/visibility/footprint_batch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cfloat>
#include <cmath>

#include "math/lanes_avx2.h"

namespace mellarin {
namespace triangle_major {
namespace {

constexpr double kEps = 5.9604644775390625e-08;  // 2^-24: eps of docs/exactness.md

using V = __m256d;

struct D3 {
    V x;
    V y;
    V z;
};

MELLARIN_AVX2 inline V set(double v) {
    return _mm256_set1_pd(v);
}
MELLARIN_AVX2 inline V add(V a, V b) {
    return _mm256_add_pd(a, b);
}
MELLARIN_AVX2 inline V sub(V a, V b) {
    return _mm256_sub_pd(a, b);
}
MELLARIN_AVX2 inline V mul(V a, V b) {
    return _mm256_mul_pd(a, b);
}
MELLARIN_AVX2 inline V div(V a, V b) {
    return _mm256_div_pd(a, b);
}
MELLARIN_AVX2 inline V absV(V a) {
    return _mm256_andnot_pd(set(-0.0), a);
}
MELLARIN_AVX2 inline V negV(V a) {
    return _mm256_xor_pd(set(-0.0), a);
}
MELLARIN_AVX2 inline V andV(V a, V b) {
    return _mm256_and_pd(a, b);
}
MELLARIN_AVX2 inline V orV(V a, V b) {
    return _mm256_or_pd(a, b);
}
// where ? yes : no
MELLARIN_AVX2 inline V pick(V where, V yes, V no) {
    return _mm256_blendv_pd(no, yes, where);
}
MELLARIN_AVX2 inline uint32_t maskOf(V where) {
    return static_cast<uint32_t>(_mm256_movemask_pd(where));
}

MELLARIN_AVX2 inline V dotD(const D3& a, const D3& b) {
    return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z));
}
MELLARIN_AVX2 inline D3 crossD(const D3& a, const D3& b) {
    return D3{sub(mul(a.y, b.z), mul(a.z, b.y)), sub(mul(a.z, b.x), mul(a.x, b.z)),
              sub(mul(a.x, b.y), mul(a.y, b.x))};
}
MELLARIN_AVX2 inline D3 subD(const D3& a, const D3& b) {
    return D3{sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)};
}
MELLARIN_AVX2 inline V absSum(const D3& a, const D3& w) {
    return add(add(mul(absV(a.x), w.x), mul(absV(a.y), w.y)), mul(absV(a.z), w.z));
}
MELLARIN_AVX2 inline D3 splatD(const double (&v)[3]) {
    return D3{set(v[0]), set(v[1]), set(v[2])};
}

// The four float lanes widened to double.
MELLARIN_AVX2 inline V widen(const float* lanes) {
    return _mm256_cvtps_pd(_mm_load_ps(lanes));
}
MELLARIN_AVX2 inline D3 widen3(const float (&v)[3][kFootprintLanes]) {
    return D3{widen(v[0]), widen(v[1]), widen(v[2])};
}

struct Form4 {
    V a;
    V b;
    V c_plain;
    V c;
};

// pixelForm of footprint.cpp.
MELLARIN_AVX2 Form4 pixelForm4(const ScreenFrame& frame, const D3& n, V sign, V bound) {
    const V on_f = mul(sign, dotD(n, splatD(frame.forward)));
    const V on_r = mul(sign, dotD(n, splatD(frame.right)));
    const V on_u = mul(sign, dotD(n, splatD(frame.up)));
    Form4 form;
    form.a = mul(on_r, set(frame.x_scale));
    form.b = mul(negV(on_u), set(frame.y_scale));
    form.c_plain = add(add(on_f, mul(on_r, set(frame.c_right))), mul(on_u, set(frame.c_up)));
    const V along = absSum(n, splatD(frame.along_bound));
    const V margin = mul(
        set(1.01),
        add(add(mul(bound, set(frame.length_bound)), mul(set(16.1 * kEps), along)), set(1e-37)));
    V magnitude =
        add(absV(form.c_plain), mul(absV(form.a), set(static_cast<double>(frame.width) + 2.0)));
    magnitude = add(magnitude, mul(absV(form.b), set(static_cast<double>(frame.height) + 2.0)));
    magnitude = add(magnitude, absV(on_f));
    magnitude = add(magnitude, mul(absV(on_r), set(std::fabs(frame.half_width))));
    magnitude = add(magnitude, mul(absV(on_u), set(std::fabs(frame.half_height))));
    magnitude = add(magnitude, along);
    form.c = add(add(add(form.c_plain, margin), mul(set(1e-12), magnitude)), set(1e-300));
    return form;
}

struct Projected4 {
    V x;
    V y;
    V ok;
};

// projectCorner of footprint.cpp; ok where it returns true.
MELLARIN_AVX2 Projected4 project4(const ScreenFrame& frame, const D3& eye,
                                  const FootprintBatch& batch, int32_t corner) {
    const D3 p = widen3(batch.corner[corner]);
    const D3 v = subD(p, eye);
    const V depth = dotD(v, splatD(frame.forward));
    const V size = add(add(absV(v.x), absV(v.y)), absV(v.z));
    const V in_front = andV(_mm256_cmp_pd(depth, mul(set(1e-6), size), _CMP_GT_OQ),
                            _mm256_cmp_pd(depth, _mm256_setzero_pd(), _CMP_GT_OQ));
    const V inv_depth = div(set(1.0), depth);
    Projected4 out;
    out.x = add(mul(dotD(v, splatD(frame.project_right)), inv_depth), set(frame.project_x0));
    out.y = add(mul(dotD(v, splatD(frame.project_up)), inv_depth), set(frame.project_y0));
    const V finite = andV(_mm256_cmp_pd(absV(out.x), set(DBL_MAX), _CMP_LE_OQ),
                          _mm256_cmp_pd(absV(out.y), set(DBL_MAX), _CMP_LE_OQ));
    out.ok = andV(in_front, finite);
    return out;
}

// rowInterval of footprint.cpp for row y (a double holding an integer) of each lane: the
// interval into *low, *high; true (all ones) where rowInterval returns false.
MELLARIN_AVX2 V rowInterval4(const FootprintBatch& fp, V y, V strip_lo, V strip_hi, V* low_out,
                             V* high_out) {
    V low = strip_lo;
    V high = strip_hi;
    V flat_negative = _mm256_setzero_pd();
    for (int32_t k = 0; k < 4; ++k) {
        const V a = _mm256_load_pd(fp.a[k]);
        const V rest = add(_mm256_load_pd(fp.c[k]), mul(_mm256_load_pd(fp.b[k]), y));
        const V bound = mul(negV(rest), _mm256_load_pd(fp.inv_a[k]));
        const V rising = _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_GT_OQ);
        const V falling = _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_LT_OQ);
        low = pick(rising, _mm256_max_pd(bound, low), low);
        high = pick(falling, _mm256_min_pd(bound, high), high);
        // Neither (a == 0 or NaN): rowInterval returns false when this form is negative.
        const V negative = _mm256_cmp_pd(rest, _mm256_setzero_pd(), _CMP_LT_OQ);
        flat_negative = orV(flat_negative, _mm256_andnot_pd(orV(rising, falling), negative));
    }
    *low_out = low;
    *high_out = high;
    return flat_negative;
}

// rowProvenEmpty of footprint.cpp for row y of each lane.
MELLARIN_AVX2 V rowProvenEmpty4(const FootprintBatch& fp, V y, V strip_lo, V strip_hi) {
    V low;
    V high;
    const V flat_negative = rowInterval4(fp, y, strip_lo, strip_hi, &low, &high);
    return orV(flat_negative, _mm256_cmp_pd(low, add(high, set(0.001)), _CMP_GT_OQ));
}

// True (all ones) where rowSpan of footprint.cpp returns false for row y of the lane; where
// it returns true, its columns into the batch's span_first and span_last (clamped to the
// picture in double first, as rowSpan does, so every kept lane converts exactly).
MELLARIN_AVX2 __attribute__((noinline)) V rowSpanEmpty4(FootprintBatch* fp, V y, int32_t width) {
    const V w = set(static_cast<double>(width));
    V low;
    V high;
    const V flat_negative = rowInterval4(*fp, y, set(-2.0), add(w, set(1.0)), &low, &high);
    const V from = _mm256_round_pd(sub(low, set(0.001)), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    const V to = _mm256_round_pd(add(high, set(0.001)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const V last_column = sub(w, set(1.0));
    // !(from <= to) || from > last_column || to < 0.0
    const V none = orV(_mm256_cmp_pd(from, to, _CMP_NLE_UQ),
                       orV(_mm256_cmp_pd(from, last_column, _CMP_GT_OQ),
                           _mm256_cmp_pd(to, _mm256_setzero_pd(), _CMP_LT_OQ)));
    const V zero = _mm256_setzero_pd();
    const V from_clamped = pick(_mm256_cmp_pd(from, zero, _CMP_LT_OQ), zero, from);
    const V to_clamped = pick(_mm256_cmp_pd(to, last_column, _CMP_GT_OQ), last_column, to);
    _mm_store_si128(reinterpret_cast<__m128i*>(fp->span_first), _mm256_cvttpd_epi32(from_clamped));
    _mm_store_si128(reinterpret_cast<__m128i*>(fp->span_last), _mm256_cvttpd_epi32(to_clamped));
    return orV(flat_negative, none);
}

struct LaneResult {
    uint32_t alive;     // makeFootprint true, footprint stored
    uint32_t fallback;  // left to makeFootprint itself
};

// The rows of the lanes set in `lanes`; the other lanes' rows are left as they are.
MELLARIN_AVX2 void storeRows(V first, V last, uint32_t lanes, FootprintBatch* batch) {
    const __m128i bits = _mm_setr_epi32(1, 2, 4, 8);
    const __m128i mask =
        _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int>(lanes)), bits), bits);
    __m128i* const row_first = reinterpret_cast<__m128i*>(batch->row_first);
    __m128i* const row_last = reinterpret_cast<__m128i*>(batch->row_last);
    _mm_store_si128(row_first,
                    _mm_blendv_epi8(_mm_load_si128(row_first), _mm256_cvttpd_epi32(first), mask));
    _mm_store_si128(row_last,
                    _mm_blendv_epi8(_mm_load_si128(row_last), _mm256_cvttpd_epi32(last), mask));
}

// makeFootprint's forms for the lanes set in `lanes`, into the batch, and c_plain of each;
// returns the lanes it does not drop before them.
// (makeFootprint is cut into three functions here, each called rather than inlined, so that
// no frame grows large: the values of all three would not fit the registers at once, and a
// build without optimisation keeps every vector value on the stack.)
MELLARIN_AVX2 __attribute__((noinline)) uint32_t formsOf(const ScreenFrame& frame, uint32_t lanes,
                                                         FootprintBatch* batch,
                                                         double (&c_plain)[4][4]) {
    const V zero = _mm256_setzero_pd();
    const V tnum = widen(batch->tnum);
    const V nonzero = _mm256_cmp_pd(tnum, zero, _CMP_NEQ_UQ);
    const V sign = pick(_mm256_cmp_pd(tnum, zero, _CMP_GT_OQ), set(1.0), set(-1.0));
    const D3 e1 = widen3(batch->edge1);
    const D3 e2 = widen3(batch->edge2);
    const D3 tv = widen3(batch->tvec);
    const D3 qv = widen3(batch->qvec);
    const D3 p{mul(set(1.000001), add(absV(e2.y), absV(e2.z))),
               mul(set(1.000001), add(absV(e2.z), absV(e2.x))),
               mul(set(1.000001), add(absV(e2.x), absV(e2.y)))};
    const V dmax = mul(set(1.0001), absSum(e1, p));
    const V eta = mul(set(1e-37), add(set(1.0), dmax));
    const V bound_u = add(mul(set(5.1 * kEps), absSum(tv, p)), eta);
    const V bound_d = add(mul(set(5.1 * kEps), absSum(e1, p)), eta);
    const V bound_v = add(mul(set(3.1 * kEps), add(add(absV(qv.x), absV(qv.y)), absV(qv.z))), eta);
    const V bound_w =
        add(add(add(add(bound_u, bound_v), bound_d), mul(set(3.1 * kEps), dmax)), eta);
    const D3 n_det = crossD(e2, e1);
    const V det_reach =
        add(add(mul(_mm256_sqrt_pd(dotD(n_det, n_det)), set(1.0 + 1e-6)), bound_d), eta);
    const V reaches =
        _mm256_cmp_pd(det_reach, set(static_cast<double>(kDeterminantEpsilon)), _CMP_NLT_UQ);
    const uint32_t candidates = lanes & maskOf(andV(nonzero, reaches));
    if (candidates == 0) {
        return 0;
    }
    const D3 n_u = crossD(e2, tv);
    const D3 n_w = subD(subD(n_det, n_u), qv);
    const D3* const normals[4] = {&n_u, &qv, &n_w, &n_det};
    const V* const bounds[4] = {&bound_u, &bound_v, &bound_w, &bound_d};
    for (int32_t k = 0; k < 4; ++k) {
        const Form4 form = pixelForm4(frame, *normals[k], sign, *bounds[k]);
        const V inv_a = pick(_mm256_cmp_pd(form.a, zero, _CMP_NEQ_UQ), div(set(1.0), form.a), zero);
        _mm256_store_pd(batch->a[k], form.a);
        _mm256_store_pd(batch->b[k], form.b);
        _mm256_store_pd(batch->c[k], form.c);
        _mm256_store_pd(batch->inv_a[k], inv_a);
        _mm256_storeu_pd(c_plain[k], form.c_plain);
    }
    return candidates;
}

// Where makeFootprint places its point and guesses its rows.
struct Guess {
    V xc;
    V yc;
    V ymin;
    V ymax;
    V common;  // the lanes that stay on makeFootprint's common path
};

MELLARIN_AVX2 __attribute__((noinline)) Guess guessOf(const ScreenFrame& frame, Vec3 eye,
                                                      const FootprintBatch& batch,
                                                      const double (&c_plain)[4][4]) {
    const D3 eye_d{set(static_cast<double>(eye.x)), set(static_cast<double>(eye.y)),
                   set(static_cast<double>(eye.z))};
    const Projected4 c0 = project4(frame, eye_d, batch, 0);
    const Projected4 c1 = project4(frame, eye_d, batch, 1);
    const Projected4 c2 = project4(frame, eye_d, batch, 2);
    Guess g;
    g.xc = mul(add(add(c0.x, c1.x), c2.x), set(1.0 / 3.0));
    g.yc = mul(add(add(c0.y, c1.y), c2.y), set(1.0 / 3.0));
    V common = andV(andV(c0.ok, c1.ok), c2.ok);
    common = andV(common, _mm256_cmp_pd(absV(g.xc), set(1099511627776.0), _CMP_LE_OQ));
    common = andV(common, _mm256_cmp_pd(absV(g.yc), set(1099511627776.0), _CMP_LE_OQ));
    for (int32_t k = 0; k < 4; ++k) {
        const V a = _mm256_load_pd(batch.a[k]);
        const V b = _mm256_load_pd(batch.b[k]);
        const V at_centroid = add(add(_mm256_loadu_pd(c_plain[k]), mul(a, g.xc)), mul(b, g.yc));
        common = andV(common, _mm256_cmp_pd(at_centroid, _mm256_setzero_pd(), _CMP_GE_OQ));
    }
    g.common = common;
    g.ymin = _mm256_min_pd(c2.y, _mm256_min_pd(c1.y, c0.y));
    g.ymax = _mm256_max_pd(c2.y, _mm256_max_pd(c1.y, c0.y));
    return g;
}

// provenRows with `extra` (0 or 2, as makeFootprint tries them in turn) for the candidate
// lanes, and the rows of lanes that left the common path; only the candidates' rows are
// stored.
MELLARIN_AVX2 __attribute__((noinline)) LaneResult rowsOf(const ScreenFrame& frame,
                                                          uint32_t candidates, const Guess& g,
                                                          double extra, FootprintBatch* batch) {
    const V zero = _mm256_setzero_pd();
    // Where a corner, the centroid's size or its place leaves the common path, makeFootprint
    // returns with every row of the picture.
    const V all_rows = _mm256_andnot_pd(g.common, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
    const V h = set(static_cast<double>(frame.height));
    const V h_last = sub(h, set(1.0));
    V lo = sub(_mm256_round_pd(g.ymin, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC), set(extra));
    V hi = add(_mm256_round_pd(g.ymax, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), set(extra));
    lo = pick(_mm256_cmp_pd(lo, zero, _CMP_LT_OQ), zero, lo);
    hi = pick(_mm256_cmp_pd(hi, h_last, _CMP_GT_OQ), h_last, hi);
    const V crossed = _mm256_cmp_pd(lo, hi, _CMP_GT_OQ);
    lo = pick(crossed, pick(_mm256_cmp_pd(g.ymin, h_last, _CMP_GT_OQ), h, lo), lo);
    hi = pick(crossed, pick(_mm256_cmp_pd(g.ymax, zero, _CMP_LT_OQ), set(-1.0), hi), hi);
    const V strip_lo = _mm256_min_pd(sub(g.xc, set(1.0)), set(-1.0));
    const V strip_hi = _mm256_max_pd(add(g.xc, set(1.0)), set(static_cast<double>(frame.width)));
    const V below = sub(lo, set(1.0));
    const V above = add(hi, set(1.0));
    const V below_free = orV(_mm256_cmp_pd(lo, zero, _CMP_LE_OQ),
                             andV(_mm256_cmp_pd(g.yc, below, _CMP_GT_OQ),
                                  rowProvenEmpty4(*batch, below, strip_lo, strip_hi)));
    const V above_free = orV(_mm256_cmp_pd(hi, h_last, _CMP_GE_OQ),
                             andV(_mm256_cmp_pd(g.yc, above, _CMP_LT_OQ),
                                  rowProvenEmpty4(*batch, above, strip_lo, strip_hi)));
    const V proven = andV(g.common, andV(below_free, above_free));
    storeRows(pick(all_rows, zero, lo), pick(all_rows, h_last, hi), candidates, batch);
    const V stored = orV(all_rows, andV(proven, _mm256_cmp_pd(lo, hi, _CMP_LE_OQ)));
    return LaneResult{candidates & maskOf(stored), candidates & ~maskOf(orV(all_rows, proven))};
}

// A corner's triple as readVec3 reads it, in the low three lanes: (0, 0, 0) for an index whose
// triple is not wholly inside the positions.
MELLARIN_AVX2 inline __m128 readCorner(const MeshView& mesh, uint32_t index) {
    if (mesh.positions == nullptr) {
        return _mm_setzero_ps();
    }
    const int64_t first = static_cast<int64_t>(index) * 3;
    if (first + 3 < static_cast<int64_t>(mesh.position_count)) {
        return _mm_loadu_ps(mesh.positions + first);
    }
    if (first + 2 < static_cast<int64_t>(mesh.position_count)) {
        const float* t = mesh.positions + first;
        return _mm_setr_ps(t[0], t[1], t[2], 0.0f);
    }
    return _mm_setzero_ps();
}

// The corners' triples of the four lanes, in the low four of eight float lanes (zeros above).
MELLARIN_AVX2 lanes::V3 loadCorners(const MeshView& mesh, uint32_t first, int32_t count,
                                    int32_t corner, FootprintBatch* batch) {
    __m128 rows[kFootprintLanes];
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        const int64_t at = static_cast<int64_t>(first + static_cast<uint32_t>(lane)) * 3;
        rows[lane] = lane < count ? readCorner(mesh, mesh.indices[at + corner]) : _mm_setzero_ps();
    }
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    _mm_store_ps(batch->corner[corner][0], rows[0]);
    _mm_store_ps(batch->corner[corner][1], rows[1]);
    _mm_store_ps(batch->corner[corner][2], rows[2]);
    return lanes::V3{_mm256_zextps128_ps256(rows[0]), _mm256_zextps128_ps256(rows[1]),
                     _mm256_zextps128_ps256(rows[2])};
}

MELLARIN_AVX2 void termsAvx2(Vec3 eye, const MeshView& mesh, uint32_t first, int32_t count,
                             FootprintBatch* batch) {
    const lanes::V3 p0 = loadCorners(mesh, first, count, 0, batch);
    const lanes::V3 p1 = loadCorners(mesh, first, count, 1, batch);
    const lanes::V3 p2 = loadCorners(mesh, first, count, 2, batch);
    // primaryTerms: edge1 = sub(p1, p0), edge2 = sub(p2, p0), tvec = sub(eye, p0),
    // qvec = cross(tvec, edge1), tnum = dot(edge2, qvec).
    const lanes::V3 edge1 = lanes::sub8(p1, p0);
    const lanes::V3 edge2 = lanes::sub8(p2, p0);
    const lanes::V3 tvec = lanes::sub8(lanes::splat(eye), p0);
    const lanes::V3 qvec = lanes::cross8(tvec, edge1);
    const __m256 tnum = lanes::dot8(edge2, qvec);
    const lanes::V3* const vectors[4] = {&edge1, &edge2, &tvec, &qvec};
    float(*const fields[4])[kFootprintLanes] = {batch->edge1, batch->edge2, batch->tvec,
                                                batch->qvec};
    for (int32_t i = 0; i < 4; ++i) {
        _mm_store_ps(fields[i][0], _mm256_castps256_ps128(vectors[i]->x));
        _mm_store_ps(fields[i][1], _mm256_castps256_ps128(vectors[i]->y));
        _mm_store_ps(fields[i][2], _mm256_castps256_ps128(vectors[i]->z));
    }
    _mm_store_ps(batch->tnum, _mm256_castps256_ps128(tnum));
}

}  // namespace

MELLARIN_AVX2 uint32_t footprintsAvx2(const ScreenFrame& frame, Vec3 eye, const MeshView& mesh,
                                      uint32_t first, int32_t count, uint32_t lanes,
                                      FootprintBatch* batch) {
    termsAvx2(eye, mesh, first, count, batch);
    if (lanes == 0) {
        return 0;
    }
    double c_plain[4][4];
    const uint32_t candidates = formsOf(frame, lanes, batch, c_plain);
    if (candidates == 0) {
        return 0;
    }
    const Guess guess = guessOf(frame, eye, *batch, c_plain);
    const LaneResult r = rowsOf(frame, candidates, guess, 0.0, batch);
    uint32_t alive = r.alive;
    uint32_t fallback = r.fallback;
    if (fallback != 0) {
        // makeFootprint's second try, two rows wider on each side: every lane left here is on
        // the common path, so this pass decides it as makeFootprint's loop would, or leaves it
        // to makeFootprint itself.
        const LaneResult wider = rowsOf(frame, fallback, guess, 2.0, batch);
        alive |= wider.alive;
        fallback = wider.fallback;
    }
    while (fallback != 0) {
        const int32_t lane = __builtin_ctz(fallback);
        fallback &= fallback - 1;
        alive |= footprintOfLane(frame, eye, lane, batch) ? 1u << lane : 0u;
    }
    if (alive == 0) {
        return 0;
    }
    const __m128i first_row = _mm_load_si128(reinterpret_cast<const __m128i*>(batch->row_first));
    const __m128i last_row = _mm_load_si128(reinterpret_cast<const __m128i*>(batch->row_last));
    const uint32_t one_row = static_cast<uint32_t>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(first_row, last_row))));
    if ((alive & one_row) == 0) {
        return alive;
    }
    const V empty = rowSpanEmpty4(batch, _mm256_cvtepi32_pd(first_row), frame.width);
    return alive & ~(one_row & maskOf(empty));
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
