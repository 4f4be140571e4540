// The footprint kernels of the kernel table (FootprintsFn, RowSpansFn, LaneRowSpansFn), written
// once over the float lanes of math/lanes8.h (primaryTerms) and the double lanes of
// math/lanes4d.h (makeFootprint and rowSpan), and included, inside an unnamed namespace, by each
// instruction set's table (kernels_scalar.cpp, kernels_avx2.cpp).
//
// Exactness: the terms are primaryTerms's float operations lane by lane [exactness L1]. Then
// every lane performs makeFootprint's and rowSpan's operations in their order on their
// operands, one IEEE double lane operation for each scalar one: products, sums, quotients and
// square roots correctly rounded, never fused; |x| as a cleared sign bit, ceil and floor, which
// are exact. Every comparison is the same ordered or unordered predicate as the scalar one, and
// every `p ? a : b` a selection on that predicate, except where minimum / maximum's choice (the
// first operand when it compares less / greater, else the second) is that very choice. So each
// field comes out bit for bit as makeFootprint's. The lanes keep to makeFootprint's common
// path: where it would leave it (a corner too close to or behind the eye plane, a centroid
// outside the form region or far off, rows proven with neither of its first two guesses), the
// lane is handed to makeFootprint itself.

namespace L = lanes8;
namespace D4 = lanes4d;

namespace footprint_lanes {

using V = D4::D;
using VM = D4::DM;

MELLARIN_LANE4D_OP V set(double v) {
    return D4::splat(v);
}

constexpr double kEps = 5.9604644775390625e-08;  // 2^-24: eps of docs/exactness.md

struct D3 {
    V x;
    V y;
    V z;
};

// add, sub and mul below are lanes4d's, found by argument-dependent lookup.
MELLARIN_LANE4D_OP V absV(V a) {
    return D4::absolute(a);
}
MELLARIN_LANE4D_OP V dotD(const D3& a, const D3& b) {
    return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z));
}
MELLARIN_LANE4D_OP D3 crossD(const D3& a, const D3& b) {
    return D3{sub(mul(a.y, b.z), mul(a.z, b.y)), sub(mul(a.z, b.x), mul(a.x, b.z)),
              sub(mul(a.x, b.y), mul(a.y, b.x))};
}
MELLARIN_LANE4D_OP D3 subD(const D3& a, const D3& b) {
    return D3{sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)};
}
MELLARIN_LANE4D_OP V absSum(const D3& a, const D3& w) {
    return add(add(mul(absV(a.x), w.x), mul(absV(a.y), w.y)), mul(absV(a.z), w.z));
}
MELLARIN_LANE4D_OP D3 splatD(const double (&v)[3]) {
    return D3{set(v[0]), set(v[1]), set(v[2])};
}
// The four float lanes of each component, widened to double.
MELLARIN_LANE4D_OP D3 widen3(const float (&v)[3][kFootprintLanes]) {
    return D3{D4::widen(v[0]), D4::widen(v[1]), D4::widen(v[2])};
}

struct Form4 {
    V a;
    V b;
    V c_plain;
    V c;
};

// The frame's terms that pixelForm uses, each in every lane: made once per batch instead of
// once per form (the forms' stores may alias the frame as far as the compiler knows, so it
// would read and splat each term again for every form).
struct FormFrame4 {
    D3 forward;
    D3 right;
    D3 up;
    D3 along_bound;
    V x_scale;
    V y_scale;
    V c_right;
    V c_up;
    V length_bound;
    V width_margin;   // width + 2
    V height_margin;  // height + 2
    V half_width;     // |half_width|
    V half_height;    // |half_height|
};

MELLARIN_LANE_FN inline void formFrame4(const ScreenFrame& frame, FormFrame4* out) {
    out->forward = splatD(frame.forward);
    out->right = splatD(frame.right);
    out->up = splatD(frame.up);
    out->along_bound = splatD(frame.along_bound);
    out->x_scale = set(frame.x_scale);
    out->y_scale = set(frame.y_scale);
    out->c_right = set(frame.c_right);
    out->c_up = set(frame.c_up);
    out->length_bound = set(frame.length_bound);
    out->width_margin = set(static_cast<double>(frame.width) + 2.0);
    out->height_margin = set(static_cast<double>(frame.height) + 2.0);
    out->half_width = set(std::fabs(frame.half_width));
    out->half_height = set(std::fabs(frame.half_height));
}

// pixelForm of footprint.cpp.
MELLARIN_LANE_FN inline Form4 pixelForm4(const FormFrame4& frame, const D3& n, V sign, V bound) {
    const V on_f = mul(sign, dotD(n, frame.forward));
    const V on_r = mul(sign, dotD(n, frame.right));
    const V on_u = mul(sign, dotD(n, frame.up));
    Form4 form;
    form.a = mul(on_r, frame.x_scale);
    form.b = mul(D4::negate(on_u), frame.y_scale);
    form.c_plain = add(add(on_f, mul(on_r, frame.c_right)), mul(on_u, frame.c_up));
    const V along = absSum(n, frame.along_bound);
    const V margin =
        mul(set(1.01),
            add(add(mul(bound, frame.length_bound), mul(set(16.1 * kEps), along)), set(1e-37)));
    V magnitude = add(absV(form.c_plain), mul(absV(form.a), frame.width_margin));
    magnitude = add(magnitude, mul(absV(form.b), frame.height_margin));
    magnitude = add(magnitude, absV(on_f));
    magnitude = add(magnitude, mul(absV(on_r), frame.half_width));
    magnitude = add(magnitude, mul(absV(on_u), frame.half_height));
    magnitude = add(magnitude, along);
    form.c = add(add(add(form.c_plain, margin), mul(set(1e-12), magnitude)), set(1e-300));
    return form;
}

struct Projected4 {
    V x;
    V y;
    VM ok;
};

// projectCorner of footprint.cpp; ok where it returns true.
MELLARIN_LANE_FN inline Projected4 project4(const ScreenFrame& frame, const D3& eye,
                                            const FootprintBatch& batch, int32_t corner) {
    const D3 p = widen3(batch.corner[corner]);
    const D3 v = subD(p, eye);
    const V depth = dotD(v, splatD(frame.forward));
    const V size = add(add(absV(v.x), absV(v.y)), absV(v.z));
    const VM in_front =
        D4::both(D4::greater(depth, mul(set(1e-6), size)), D4::greater(depth, set(0.0)));
    const V inv_depth = D4::div(set(1.0), depth);
    Projected4 out;
    out.x = add(mul(dotD(v, splatD(frame.project_right)), inv_depth), set(frame.project_x0));
    out.y = add(mul(dotD(v, splatD(frame.project_up)), inv_depth), set(frame.project_y0));
    const VM finite = D4::both(D4::lessEqual(absV(out.x), set(DBL_MAX)),
                               D4::lessEqual(absV(out.y), set(DBL_MAX)));
    out.ok = D4::both(in_front, finite);
    return out;
}

// (The functions that return lane values are always inlined: see rowSpanEmpty4.)

// rowInterval of footprint.cpp for row y (a double holding an integer) of each lane: the
// interval into *low, *high; set where rowInterval returns false.
MELLARIN_LANE_FN __attribute__((always_inline)) inline VM rowInterval4(const FootprintBatch& fp,
                                                                       V y, V strip_lo, V strip_hi,
                                                                       V* low_out, V* high_out) {
    const V zero = set(0.0);
    V low = strip_lo;
    V high = strip_hi;
    VM flat_negative = D4::noLanes();
    for (int32_t k = 0; k < 4; ++k) {
        const V a = D4::load(fp.a[k]);
        const V rest = add(D4::load(fp.c[k]), mul(D4::load(fp.b[k]), y));
        const V bound = mul(D4::negate(rest), D4::load(fp.inv_a[k]));
        const VM rising = D4::greater(a, zero);
        const VM falling = D4::less(a, zero);
        low = D4::select(rising, D4::maximum(bound, low), low);
        high = D4::select(falling, D4::minimum(bound, high), high);
        // Neither (a == 0 or NaN): rowInterval returns false when this form is negative.
        flat_negative = D4::either(flat_negative,
                                   D4::butNot(D4::less(rest, zero), D4::either(rising, falling)));
    }
    *low_out = low;
    *high_out = high;
    return flat_negative;
}

// rowProvenEmpty of footprint.cpp for row y of each lane.
MELLARIN_LANE_FN __attribute__((always_inline)) inline VM rowProvenEmpty4(const FootprintBatch& fp,
                                                                          V y, V strip_lo,
                                                                          V strip_hi) {
    V low;
    V high;
    const VM flat_negative = rowInterval4(fp, y, strip_lo, strip_hi, &low, &high);
    return D4::either(flat_negative, D4::greater(low, add(high, set(0.001))));
}

// The lanes where rowSpan of footprint.cpp returns false for the lane's row_first; where it
// returns true, its columns into the batch's span_first and span_last (clamped to the picture
// in double first, as rowSpan does, so every kept lane converts exactly). (Lane values pass
// this called function through memory: GCC, given the AVX2 target by attribute only, clears
// the upper half of a returned one-vector struct.)
MELLARIN_LANE_FN __attribute__((noinline)) uint32_t rowSpanEmpty4(FootprintBatch* fp,
                                                                  int32_t width) {
    const V y = D4::fromInt(fp->row_first);
    const V zero = set(0.0);
    const V w = set(static_cast<double>(width));
    V low;
    V high;
    const VM flat_negative = rowInterval4(*fp, y, set(-2.0), add(w, set(1.0)), &low, &high);
    const V from = D4::roundUp(sub(low, set(0.001)));
    const V to = D4::roundDown(add(high, set(0.001)));
    const V last_column = sub(w, set(1.0));
    // !(from <= to) || from > last_column || to < 0.0
    const VM none = D4::either(D4::notLessEqual(from, to),
                               D4::either(D4::greater(from, last_column), D4::less(to, zero)));
    D4::storeTruncated(fp->span_first, D4::select(D4::less(from, zero), zero, from));
    D4::storeTruncated(fp->span_last, D4::select(D4::greater(to, last_column), last_column, to));
    return D4::laneBits(D4::either(flat_negative, none));
}

struct LaneResult {
    uint32_t alive;     // makeFootprint true, footprint stored
    uint32_t fallback;  // left to makeFootprint itself
};

// The rows of every lane, as whole vectors: what the batch's later vector reads of the rows
// can take straight from the store (after four single-lane stores, each such read waits).
// Lanes that are not candidates get rows that mean nothing; nothing reads them.
MELLARIN_LANE_FN inline void storeEveryRow(V first, V last, FootprintBatch* batch) {
    D4::storeTruncated(batch->row_first, first);
    D4::storeTruncated(batch->row_last, last);
}

// The rows of the lanes set in `lanes`; the other lanes' rows are left as they are.
MELLARIN_LANE_FN inline void storeRows(V first, V last, uint32_t lanes, FootprintBatch* batch) {
    int32_t f[kFootprintLanes];
    int32_t l[kFootprintLanes];
    D4::storeTruncated(f, first);
    D4::storeTruncated(l, last);
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        if ((lanes >> lane & 1u) != 0) {
            batch->row_first[lane] = f[lane];
            batch->row_last[lane] = l[lane];
        }
    }
}

// makeFootprint's forms for the lanes set in `lanes`, into the batch, and c_plain of each;
// returns the lanes it does not drop before them.
// (makeFootprint is cut into three functions here, each called rather than inlined, so that
// no frame grows large: the values of all three would not fit the registers at once, and a
// build without optimisation keeps every vector value on the stack.)
MELLARIN_LANE_FN __attribute__((noinline)) uint32_t formsOf(const ScreenFrame& frame,
                                                            uint32_t lanes, FootprintBatch* batch,
                                                            double (&c_plain)[4][4]) {
    const V zero = set(0.0);
    const V tnum = D4::widen(batch->tnum);
    const VM nonzero = D4::notEqual(tnum, zero);
    const V sign = D4::select(D4::greater(tnum, zero), set(1.0), set(-1.0));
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
    const V det_reach = add(add(mul(D4::root(dotD(n_det, n_det)), set(1.0 + 1e-6)), bound_d), eta);
    const VM reaches = D4::notLess(det_reach, set(static_cast<double>(kDeterminantEpsilon)));
    const uint32_t candidates = lanes & D4::laneBits(D4::both(nonzero, reaches));
    if (candidates == 0) {
        return 0;
    }
    const D3 n_u = crossD(e2, tv);
    const D3 n_w = subD(subD(n_det, n_u), qv);
    const D3* const normals[4] = {&n_u, &qv, &n_w, &n_det};
    const V* const bounds[4] = {&bound_u, &bound_v, &bound_w, &bound_d};
    FormFrame4 form_frame;
    formFrame4(frame, &form_frame);
    for (int32_t k = 0; k < 4; ++k) {
        const Form4 form = pixelForm4(form_frame, *normals[k], sign, *bounds[k]);
        const V inv_a = D4::select(D4::notEqual(form.a, zero), D4::div(set(1.0), form.a), zero);
        D4::store(batch->a[k], form.a);
        D4::store(batch->b[k], form.b);
        D4::store(batch->c[k], form.c);
        D4::store(batch->inv_a[k], inv_a);
        D4::store(c_plain[k], form.c_plain);
    }
    return candidates;
}

// Where makeFootprint places its point and guesses its rows.
struct Guess {
    V xc;
    V yc;
    V ymin;
    V ymax;
    VM common;  // the lanes that stay on makeFootprint's common path
};

MELLARIN_LANE_FN __attribute__((noinline)) Guess guessOf(const ScreenFrame& frame, Vec3 eye,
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
    VM common = D4::both(D4::both(c0.ok, c1.ok), c2.ok);
    common = D4::both(common, D4::lessEqual(absV(g.xc), set(1099511627776.0)));
    common = D4::both(common, D4::lessEqual(absV(g.yc), set(1099511627776.0)));
    for (int32_t k = 0; k < 4; ++k) {
        const V a = D4::load(batch.a[k]);
        const V b = D4::load(batch.b[k]);
        const V at_centroid = add(add(D4::load(c_plain[k]), mul(a, g.xc)), mul(b, g.yc));
        common = D4::both(common, D4::greaterEqual(at_centroid, set(0.0)));
    }
    g.common = common;
    g.ymin = D4::minimum(c2.y, D4::minimum(c1.y, c0.y));
    g.ymax = D4::maximum(c2.y, D4::maximum(c1.y, c0.y));
    return g;
}

// provenRows with `extra` (0 or 2, as makeFootprint tries them in turn) for the candidate
// lanes, and the rows of lanes that left the common path; the candidates' rows are stored, and
// on the first try (extra 0) every lane's, on the second only the candidates'.
MELLARIN_LANE_FN __attribute__((noinline)) LaneResult rowsOf(const ScreenFrame& frame,
                                                             uint32_t candidates, const Guess& g,
                                                             double extra, FootprintBatch* batch) {
    const V zero = set(0.0);
    // Where a corner, the centroid's size or its place leaves the common path, makeFootprint
    // returns with every row of the picture.
    const VM all_rows = D4::butNot(D4::allLanes(), g.common);
    const V h = set(static_cast<double>(frame.height));
    const V h_last = sub(h, set(1.0));
    V lo = sub(D4::roundUp(g.ymin), set(extra));
    V hi = add(D4::roundDown(g.ymax), set(extra));
    lo = D4::select(D4::less(lo, zero), zero, lo);
    hi = D4::select(D4::greater(hi, h_last), h_last, hi);
    const VM crossed = D4::greater(lo, hi);
    lo = D4::select(crossed, D4::select(D4::greater(g.ymin, h_last), h, lo), lo);
    hi = D4::select(crossed, D4::select(D4::less(g.ymax, zero), set(-1.0), hi), hi);
    const V strip_lo = D4::minimum(sub(g.xc, set(1.0)), set(-1.0));
    const V strip_hi = D4::maximum(add(g.xc, set(1.0)), set(static_cast<double>(frame.width)));
    const V below = sub(lo, set(1.0));
    const V above = add(hi, set(1.0));
    const VM below_free = D4::either(
        D4::lessEqual(lo, zero),
        D4::both(D4::greater(g.yc, below), rowProvenEmpty4(*batch, below, strip_lo, strip_hi)));
    const VM above_free = D4::either(
        D4::greaterEqual(hi, h_last),
        D4::both(D4::less(g.yc, above), rowProvenEmpty4(*batch, above, strip_lo, strip_hi)));
    const VM proven = D4::both(g.common, D4::both(below_free, above_free));
    const V first = D4::select(all_rows, zero, lo);
    const V last = D4::select(all_rows, h_last, hi);
    if (extra == 0.0) {
        storeEveryRow(first, last, batch);
    } else {
        storeRows(first, last, candidates, batch);
    }
    const VM stored = D4::either(all_rows, D4::both(proven, D4::lessEqual(lo, hi)));
    return LaneResult{candidates & D4::laneBits(stored),
                      candidates & ~D4::laneBits(D4::either(all_rows, proven))};
}

// Where each lane's corner is read from, as readVec3 reads it: a corner index is inside the
// positions exactly when index * 3 + 2 < position_count (in 64 bits); otherwise, and in lanes
// at and beyond count, the corner is (0, 0, 0). A triple followed by at least one more float is
// read in place (the fourth float is dropped), the last triple of the array from a padded
// copy, so nothing past the array is touched.
struct CornerRows {
    const float* at[8];
    float padded[kFootprintLanes][4];
};

MELLARIN_LANE_FN inline void cornerRows(const MeshView& mesh, uint32_t first, int32_t count,
                                        int32_t corner, CornerRows* rows) {
    static constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t lane = 0; lane < 8; ++lane) {
        rows->at[lane] = kZero;
    }
    if (mesh.positions == nullptr) {
        return;
    }
    for (int32_t lane = 0; lane < count; ++lane) {
        const int64_t at = static_cast<int64_t>(first + static_cast<uint32_t>(lane)) * 3;
        const int64_t index = static_cast<int64_t>(mesh.indices[at + corner]) * 3;
        if (index + 3 < static_cast<int64_t>(mesh.position_count)) {
            rows->at[lane] = mesh.positions + index;
        } else if (index + 2 < static_cast<int64_t>(mesh.position_count)) {
            const float* t = mesh.positions + index;
            float* pad = rows->padded[lane];
            pad[0] = t[0];
            pad[1] = t[1];
            pad[2] = t[2];
            pad[3] = 0.0f;
            rows->at[lane] = pad;
        }
    }
}

// The corners of the four lanes into the batch, and in the low four of eight float lanes
// (zeros above).
MELLARIN_LANE_FN inline L::V3 loadCorners(const MeshView& mesh, uint32_t first, int32_t count,
                                          int32_t corner, FootprintBatch* batch) {
    CornerRows rows;
    cornerRows(mesh, first, count, corner, &rows);
    L::V3 p;
    L::loadRows(rows.at, &p.x, &p.y, &p.z);
    L::storeLow(batch->corner[corner][0], p.x);
    L::storeLow(batch->corner[corner][1], p.y);
    L::storeLow(batch->corner[corner][2], p.z);
    return p;
}

MELLARIN_LANE_FN inline L::V3 sub3(const L::V3& a, const L::V3& b) {
    return L::V3{L::sub(a.x, b.x), L::sub(a.y, b.y), L::sub(a.z, b.z)};
}

// primaryTerms for the four lanes: edge1 = p1 - p0, edge2 = p2 - p0, tvec = eye - p0,
// qvec = cross(tvec, edge1), tnum = dot(edge2, qvec).
MELLARIN_LANE_FN inline void laneTerms(Vec3 eye, const MeshView& mesh, uint32_t first,
                                       int32_t count, FootprintBatch* batch) {
    const L::V3 p0 = loadCorners(mesh, first, count, 0, batch);
    const L::V3 p1 = loadCorners(mesh, first, count, 1, batch);
    const L::V3 p2 = loadCorners(mesh, first, count, 2, batch);
    const L::V3 edge1 = sub3(p1, p0);
    const L::V3 edge2 = sub3(p2, p0);
    const L::V3 tvec = sub3(L::splat3(eye), p0);
    const L::V3 qvec = L::cross3(tvec, edge1);
    const L::F tnum = L::dot3(edge2, qvec);
    const L::V3* const vectors[4] = {&edge1, &edge2, &tvec, &qvec};
    float(*const fields[4])[kFootprintLanes] = {batch->edge1, batch->edge2, batch->tvec,
                                                batch->qvec};
    for (int32_t i = 0; i < 4; ++i) {
        L::storeLow(fields[i][0], vectors[i]->x);
        L::storeLow(fields[i][1], vectors[i]->y);
        L::storeLow(fields[i][2], vectors[i]->z);
    }
    L::storeLow(batch->tnum, tnum);
}

// rowSpan for rows y0 .. y0 + 3 of one footprint, one row per lane; the forms' coefficients
// a, b, c and inv_a of form k at a[k * stride] and so on.
MELLARIN_LANE_FN inline uint32_t rowSpansOf(const double* a, const double* b, const double* c,
                                            const double* inv_a, int32_t stride, int32_t width,
                                            int32_t y0, int32_t* first, int32_t* last) {
    // rowInterval with strip [-2, w + 1].
    const int32_t rows_y[4] = {y0, y0 + 1, y0 + 2, y0 + 3};
    const V y = D4::fromInt(rows_y);
    const V zero = set(0.0);
    const V w = set(static_cast<double>(width));
    V low = set(-2.0);
    V high = D4::add(w, set(1.0));
    VM flat_negative = D4::noLanes();
    for (int32_t k = 0; k < 4; ++k) {
        const V rest = D4::add(set(c[k * stride]), D4::mul(set(b[k * stride]), y));
        const V bound = D4::mul(D4::negate(rest), set(inv_a[k * stride]));
        if (a[k * stride] > 0.0) {
            low = D4::maximum(bound, low);
        } else if (a[k * stride] < 0.0) {
            high = D4::minimum(bound, high);
        } else {
            flat_negative = D4::either(flat_negative, D4::less(rest, zero));
        }
    }
    // rowSpan's ends and its test: !(from <= to) || from > last_column || to < 0.0 is empty.
    const V from = D4::roundUp(D4::sub(low, set(0.001)));
    const V to = D4::roundDown(D4::add(high, set(0.001)));
    const V last_column = D4::sub(w, set(1.0));
    const VM none = D4::either(D4::either(flat_negative, D4::notLessEqual(from, to)),
                               D4::either(D4::greater(from, last_column), D4::less(to, zero)));
    const uint32_t rows = ~D4::laneBits(none) & 0xFu;
    if (rows != 0) {
        // Clamped to the picture in double first, as rowSpan does, so every kept row converts.
        D4::storeTruncated(first, D4::select(D4::less(from, zero), zero, from));
        D4::storeTruncated(last, D4::select(D4::greater(to, last_column), last_column, to));
    }
    return rows;
}

}  // namespace footprint_lanes

MELLARIN_LANE_FN uint32_t rowSpansLanes(const Footprint& fp, int32_t width, int32_t y0,
                                        int32_t* first, int32_t* last) {
    return footprint_lanes::rowSpansOf(fp.a, fp.b, fp.c, fp.inv_a, 1, width, y0, first, last);
}

MELLARIN_LANE_FN uint32_t laneRowSpansLanes(const FootprintBatch& batch, int32_t lane,
                                            int32_t width, int32_t y0, int32_t* first,
                                            int32_t* last) {
    return footprint_lanes::rowSpansOf(&batch.a[0][lane], &batch.b[0][lane], &batch.c[0][lane],
                                       &batch.inv_a[0][lane], kFootprintLanes, width, y0, first,
                                       last);
}

MELLARIN_LANE_FN uint32_t footprintsLanes(const ScreenFrame& frame, Vec3 eye, const MeshView& mesh,
                                          uint32_t first, int32_t count, uint32_t lanes,
                                          FootprintBatch* batch) {
    using namespace footprint_lanes;
    laneTerms(eye, mesh, first, count, batch);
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
    uint32_t one_row = 0;
    for (int32_t lane = 0; lane < kFootprintLanes; ++lane) {
        one_row |= batch->row_first[lane] == batch->row_last[lane] ? 1u << lane : 0u;
    }
    if ((alive & one_row) == 0) {
        return alive;
    }
    return alive & ~(one_row & rowSpanEmpty4(batch, frame.width));
}
