// Footprints of triangles on the screen. Why no accepted pixel lies outside them:
// [exactness F1-F5] (docs/exactness.md).
#include "render/triangle_major/visibility/footprint.h"

#include <cmath>

#include "geometry/intersect.h"

namespace mellarin {
namespace triangle_major {
namespace {

constexpr double kEps = 5.9604644775390625e-08;  // 2^-24

struct D3 {
    double x;
    double y;
    double z;
};

D3 toD3(Vec3 v) {
    return D3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

D3 d3(const double (&v)[3]) {
    return D3{v[0], v[1], v[2]};
}

double dotD(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3 crossD(D3 a, D3 b) {
    return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

D3 subD(D3 a, D3 b) {
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}

double absSum(D3 a, D3 weights) {
    return std::fabs(a.x) * weights.x + std::fabs(a.y) * weights.y + std::fabs(a.z) * weights.z;
}

bool finite(double v) {
    return std::isfinite(v);
}

// One form of the footprint in pixel coordinates, before and after widening.
struct Form {
    double a;
    double b;
    double c_plain;  // without margin and slack: used to place a point inside
    double c;        // with margin and slack
};

Form pixelForm(const ScreenFrame& frame, D3 n, double sign, double bound) {
    const D3 f = d3(frame.forward);
    const D3 r = d3(frame.right);
    const D3 u = d3(frame.up);
    const D3 s = d3(frame.along_bound);
    const double on_f = sign * dotD(n, f);
    const double on_r = sign * dotD(n, r);
    const double on_u = sign * dotD(n, u);
    const double w = static_cast<double>(frame.width);
    const double h = static_cast<double>(frame.height);
    Form form;
    form.a = on_r * frame.x_scale;
    form.b = -on_u * frame.y_scale;
    form.c_plain = on_f + on_r * frame.c_right + on_u * frame.c_up;
    const double margin = 1.01 * (bound * frame.length_bound + 16.1 * kEps * absSum(n, s) + 1e-37);
    const double magnitude = std::fabs(form.c_plain) + std::fabs(form.a) * (w + 2.0) +
                             std::fabs(form.b) * (h + 2.0) + std::fabs(on_f) +
                             std::fabs(on_r) * std::fabs(frame.half_width) +
                             std::fabs(on_u) * std::fabs(frame.half_height) + absSum(n, s);
    form.c = form.c_plain + margin + 1e-12 * magnitude + 1e-300;
    return form;
}

// The real interval [*lo, *hi] of x in row y where every widened form is non-negative, within
// [strip_lo, strip_hi], as computed (it may come out with *lo > *hi); false when a form that
// does not depend on x is negative on the whole row.
bool rowInterval(const Footprint& fp, double y, double strip_lo, double strip_hi, double* lo,
                 double* hi) {
    double low = strip_lo;
    double high = strip_hi;
    for (int32_t k = 0; k < 4; ++k) {
        const double rest = fp.c[k] + fp.b[k] * y;
        if (fp.a[k] > 0.0) {
            const double bound = -rest * fp.inv_a[k];
            low = bound > low ? bound : low;
        } else if (fp.a[k] < 0.0) {
            const double bound = -rest * fp.inv_a[k];
            high = bound < high ? bound : high;
        } else if (rest < 0.0) {
            return false;
        }
    }
    *lo = low;
    *hi = high;
    return true;
}

// True when row y is proven to hold no point of the widened region within the strip.
bool rowProvenEmpty(const Footprint& fp, int32_t y, double strip_lo, double strip_hi) {
    double lo = 0.0;
    double hi = 0.0;
    if (!rowInterval(fp, static_cast<double>(y), strip_lo, strip_hi, &lo, &hi)) {
        return true;
    }
    return lo > hi + 0.001;
}

struct Projected {
    double x;
    double y;
};

// Pixel coordinates of the ray through corner p, for a corner clearly in front of the eye: a
// guess (one quotient, the rest in products), checked wherever it is used.
bool projectCorner(const ScreenFrame& frame, D3 eye, Vec3 p, Projected* out) {
    const D3 v = subD(toD3(p), eye);
    const double depth = dotD(v, d3(frame.forward));
    const double size = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
    if (!(depth > 1e-6 * size) || !(depth > 0.0)) {
        return false;
    }
    const double inv_depth = 1.0 / depth;
    out->x = dotD(v, d3(frame.project_right)) * inv_depth + frame.project_x0;
    out->y = dotD(v, d3(frame.project_up)) * inv_depth + frame.project_y0;
    return finite(out->x) && finite(out->y);
}

// Rows [first, last] (clamped to the picture) if they are proven to hold the whole footprint,
// given a point (xc, yc) proven inside it; false otherwise.
bool provenRows(const Footprint& fp, const ScreenFrame& frame, double xc, double yc, double ymin,
                double ymax, int32_t extra, int32_t* first, int32_t* last) {
    const double h = static_cast<double>(frame.height);
    double lo = std::ceil(ymin) - extra;
    double hi = std::floor(ymax) + extra;
    lo = lo < 0.0 ? 0.0 : lo;
    hi = hi > h - 1.0 ? h - 1.0 : hi;
    if (lo > hi) {
        // The whole guessed range lies off the picture: then the point does too, and the
        // row bounding the picture on that side must be empty.
        lo = ymin > h - 1.0 ? h : lo;
        hi = ymax < 0.0 ? -1.0 : hi;
    }
    const double strip_lo = xc - 1.0 < -1.0 ? xc - 1.0 : -1.0;
    const double strip_hi = xc + 1.0 > frame.width ? xc + 1.0 : static_cast<double>(frame.width);
    const int32_t row_lo = static_cast<int32_t>(lo);
    const int32_t row_hi = static_cast<int32_t>(hi);
    if (row_lo > 0 && !(yc > row_lo - 1 && rowProvenEmpty(fp, row_lo - 1, strip_lo, strip_hi))) {
        return false;
    }
    if (row_hi < frame.height - 1 &&
        !(yc < row_hi + 1 && rowProvenEmpty(fp, row_hi + 1, strip_lo, strip_hi))) {
        return false;
    }
    *first = row_lo;
    *last = row_hi;
    return true;
}

}  // namespace

bool makeScreenFrame(const RenderSetup& setup, int32_t width, int32_t height, ScreenFrame* frame) {
    const Vec3 vf = setup.forward;
    const Vec3 vr = setup.right;
    const Vec3 vu = setup.camera_up;
    const D3 f3 = toD3(vf);
    const D3 r3 = toD3(vr);
    const D3 u3 = toD3(vu);
    const double f[3] = {f3.x, f3.y, f3.z};
    const double r[3] = {r3.x, r3.y, r3.z};
    const double u[3] = {u3.x, u3.y, u3.z};
    const double hw = static_cast<double>(setup.half_width);
    const double hh = static_cast<double>(setup.half_height);
    for (int32_t i = 0; i < 3; ++i) {
        frame->forward[i] = f[i];
        frame->right[i] = r[i];
        frame->up[i] = u[i];
        if (!finite(f[i]) || !finite(r[i]) || !finite(u[i])) {
            return false;
        }
    }
    if (!finite(hw) || !finite(hh) || hw == 0.0 || hh == 0.0) {
        return false;
    }
    frame->half_width = hw;
    frame->half_height = hh;
    frame->width = width;
    frame->height = height;
    double squares = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        frame->along_bound[i] =
            std::fabs(f[i]) + std::fabs(r[i]) * std::fabs(hw) + std::fabs(u[i]) * std::fabs(hh);
        squares += frame->along_bound[i] * frame->along_bound[i];
    }
    frame->length_bound = 1.0001 * std::sqrt(squares);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    frame->x_scale = 2.0 * hw / w;
    frame->y_scale = 2.0 * hh / h;
    frame->c_right = (1.0 / w - 1.0) * hw;
    frame->c_up = (1.0 - 1.0 / h) * hh;
    const double to_x = static_cast<double>(width) * 0.5 / hw;
    const double to_y = -(static_cast<double>(height) * 0.5) / hh;
    for (int32_t i = 0; i < 3; ++i) {
        frame->project_right[i] = r[i] * to_x;
        frame->project_up[i] = u[i] * to_y;
    }
    frame->project_x0 = static_cast<double>(width) * 0.5 - 0.5;
    frame->project_y0 = static_cast<double>(height) * 0.5 - 0.5;
    // f . A* = f . f + sx (f . r) + sy (f . u) >= f . f - lean over the picture, so
    // |A*| >= (f . f - lean) / |f|, and the float direction before normalising lies within
    // 15 eps S_i per component of A*, within 30 eps L in length: when that leaves more than
    // 0.1, its length stays far above normalize's floor and d is A / |A| rounded.
    const double ff = dotD(d3(frame->forward), d3(frame->forward));
    const double lean = std::fabs(dotD(d3(frame->forward), d3(frame->right))) * std::fabs(hw) +
                        std::fabs(dotD(d3(frame->forward), d3(frame->up))) * std::fabs(hh);
    return ff >= 0.98 && ff <= 1.02 &&
           (ff - lean) / 1.01 - 30.0 * kEps * frame->length_bound >= 0.1;
}

bool makeFootprint(const ScreenFrame& frame, const PrimaryTerms& terms, Vec3 eye, Vec3 p0, Vec3 p1,
                   Vec3 p2, Footprint* fp) {
    if (terms.tnum == 0.0f) {
        return false;
    }
    const double sign = terms.tnum > 0.0f ? 1.0 : -1.0;
    const D3 e1 = toD3(terms.edge1);
    const D3 e2 = toD3(terms.edge2);
    const D3 tv = toD3(terms.tvec);
    const D3 qv = toD3(terms.qvec);
    const D3 p{1.000001 * (std::fabs(e2.y) + std::fabs(e2.z)),
               1.000001 * (std::fabs(e2.z) + std::fabs(e2.x)),
               1.000001 * (std::fabs(e2.x) + std::fabs(e2.y))};
    const double dmax = 1.0001 * absSum(e1, p);
    const double eta = 1e-37 * (1.0 + dmax);
    const double bound_u = 5.1 * kEps * absSum(tv, p) + eta;
    const double bound_d = 5.1 * kEps * absSum(e1, p) + eta;
    const double bound_v = 3.1 * kEps * (std::fabs(qv.x) + std::fabs(qv.y) + std::fabs(qv.z)) + eta;
    const double bound_w = bound_u + bound_v + bound_d + 3.1 * kEps * dmax + eta;

    const D3 n_det = crossD(e2, e1);
    const double det_reach = std::sqrt(dotD(n_det, n_det)) * (1.0 + 1e-6) + bound_d + eta;
    if (det_reach < static_cast<double>(kDeterminantEpsilon)) {
        return false;
    }
    const D3 n_u = crossD(e2, tv);
    const D3 n_v = qv;
    const D3 n_w = subD(subD(n_det, n_u), n_v);
    const Form forms[4] = {
        pixelForm(frame, n_u, sign, bound_u), pixelForm(frame, n_v, sign, bound_v),
        pixelForm(frame, n_w, sign, bound_w), pixelForm(frame, n_det, sign, bound_d)};
    for (int32_t k = 0; k < 4; ++k) {
        fp->a[k] = forms[k].a;
        fp->b[k] = forms[k].b;
        fp->c[k] = forms[k].c;
        fp->inv_a[k] = forms[k].a != 0.0 ? 1.0 / forms[k].a : 0.0;
    }

    fp->row_first = 0;
    fp->row_last = frame.height - 1;
    const D3 eye_d = toD3(eye);
    Projected corner[3];
    if (!projectCorner(frame, eye_d, p0, &corner[0]) ||
        !projectCorner(frame, eye_d, p1, &corner[1]) ||
        !projectCorner(frame, eye_d, p2, &corner[2])) {
        return true;  // every row
    }
    // The centroid, near enough (a product instead of a quotient): it is checked below.
    const double xc = (corner[0].x + corner[1].x + corner[2].x) * (1.0 / 3.0);
    const double yc = (corner[0].y + corner[1].y + corner[2].y) * (1.0 / 3.0);
    if (!(std::fabs(xc) <= 1099511627776.0) || !(std::fabs(yc) <= 1099511627776.0)) {
        return true;
    }
    for (int32_t k = 0; k < 4; ++k) {
        if (!(forms[k].c_plain + forms[k].a * xc + forms[k].b * yc >= 0.0)) {
            return true;
        }
    }
    double ymin = corner[0].y;
    double ymax = corner[0].y;
    for (int32_t i = 1; i < 3; ++i) {
        ymin = corner[i].y < ymin ? corner[i].y : ymin;
        ymax = corner[i].y > ymax ? corner[i].y : ymax;
    }
    const int32_t extras[3] = {0, 2, 24};
    for (const int32_t extra : extras) {
        int32_t first = 0;
        int32_t last = 0;
        if (provenRows(*fp, frame, xc, yc, ymin, ymax, extra, &first, &last)) {
            fp->row_first = first;
            fp->row_last = last;
            return first <= last;
        }
    }
    return true;
}

bool rowSpan(const Footprint& fp, int32_t width, int32_t y, int32_t* first, int32_t* last) {
    double lo = 0.0;
    double hi = 0.0;
    if (!rowInterval(fp, static_cast<double>(y), -2.0, static_cast<double>(width) + 1.0, &lo,
                     &hi)) {
        return false;
    }
    // The computed ends lie within 0.001 of the exact ones [exactness F4], so no accepted column
    // lies outside [ceil(lo - 0.001), floor(hi + 0.001)].
    // Either end may be infinite (a form whose a[k] is so small that 1 / a[k] overflows):
    // both are clamped to the picture in double before any conversion.
    const double from = std::ceil(lo - 0.001);
    const double to = std::floor(hi + 0.001);
    const double last_column = static_cast<double>(width) - 1.0;
    if (!(from <= to) || from > last_column || to < 0.0) {
        return false;
    }
    *first = from < 0.0 ? 0 : static_cast<int32_t>(from);
    *last = to > last_column ? width - 1 : static_cast<int32_t>(to);
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
