// Why a run left out by runMayOcclude holds no occluder of the batch.
//
// Notation as in footprint.cpp (eps = 2^-24; float values taken as exact reals). A shadow
// ray has origin o and direction L (the normalised light, |L_i| <= 1 + 1e-6); for a triangle
// with float edges e1, e2 and corner p0, intersectTriangle computes pvec = cross(L, e2),
// det = dot(e1, pvec), tvec = sub(o, p0), Nu = dot(tvec, pvec), qvec = cross(tvec, e1),
// Nv = dot(L, qvec), Nt = dot(e2, qvec), and u, v, t from them times fl(1 / det).
// 1. Exact counterparts, with tv = o - p0 exactly: det' = e1 . (L x e2), Nu' = tv . (L x e2),
//    Nv' = L . (tv x e1), Nt' = e2 . (tv x e1). By Cramer's rule the line o + s L meets the
//    triangle's plane at s' = Nt' / det', in the point p0 + (Nu' / det') e1 + (Nv' / det') e2.
// 2. Errors (the same steps as footprint.cpp, plus one rounding of tvec), with
//    D >= max_i |tv_i|: |det - det'| <= Ed = 5.1 eps sum_i |e1_i| P_i (P_i = 1.000001
//    (|e2_j| + |e2_k|)), |Nu - Nu'| <= 6.1 eps sum |tv_i| P_i <= 12.3 eps D |e2|_1,
//    |Nv - Nv'| <= 6.1 eps sum |L_i| Q_i <= 12.3 eps D |e1|_1 (Q_i = |tv_j||e1_k| + |tv_k||e1_j|),
//    |Nt - Nt'| <= 6.1 eps |e2|_1 |e1|_1 D. Subnormal results: eta = 1e-37 (1 + |det'|) each.
// 3. Acceptance (|det| >= 1e-7, u >= 0, v >= 0, fl(u + v) <= 1, t >= 1e-7) and |det'| > 2 Ed
//    give sign(det') = sign(det) = s and, as in footprint.cpp, barycentric weights
//    b_u = Nu' / det', b_v = Nv' / det', b_w = 1 - b_u - b_v each at least -m_k, with
//      N = sum m_k <= (2 (errU + errV) + Ed + 3.01 eps (|det'| + Ed) + 3 eta) / |det'|.
//    A point with weights summing to 1 and negative parts summing to N lies within
//    2 N max(|e1|, |e2|) of the triangle (move the negative parts onto the others), so the
//    line meets the plane within that distance of the triangle, hence of the run's box B.
//    Also s Nt > 0 (t > 0) gives s' >= -errT / |det'|, and t < 1e6 gives |s'| <= 4e6 + 2 errT
//    / |det'|. Per run, reach_per_distance bounds both 4 (12.3 eps (|e1|_1 + |e2|_1))
//    max(|e1|, |e2|) / |det'| and 6.1 eps |e1|_1 |e2|_1 / |det'|, and reach bounds
//    2 (Ed + 3.01 eps (|det'| + Ed) + 3 eta) max(|e1|, |e2|) / |det'|, over its triangles
//    (all in double, rounded up by a relative 1e-6 and stored rounded up to float). A triangle
//    with |det'| <= 2 Ed makes its run's bounds infinite (never left out).
// 4. The test. With a, b unit vectors across L and l = L / |L| (double), the point
//    X = o + s' L within delta of B satisfies a . X = a . o + s' (a . L), |a . L| < 1e-14,
//    so a . o lies within delta + (4e6 + 2 m_t) 1e-14 of B's extent along a (likewise b); and
//    l . X >= l . o - m_t (1 + 1e-6), so the batch's lowest l . o cannot exceed B's highest
//    l . p + delta by more than m_t. Extents of boxes along an axis are computed in double
//    from centre and half size with a relative slack of 1e-9: a run is left out when its
//    widened extent misses the batch's on one of the three axes.
// 5. Boxes are kept in 16-bit steps of a grid over the box of all tame corners, the low end
//    rounded down and the high end up, and read back one step wider on each side (and by a
//    relative 1e-15), so the box read back contains the run's corners whatever the rounding
//    of the quantisation.
#include "render/triangle_major/shadow_runs.h"

#include <cmath>

#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/accel_config.h"
#include "render/accel_eligibility.h"

namespace mellarin {
namespace triangle_major {
namespace {

constexpr double kEps = 5.9604644775390625e-08;  // 2^-24

double norm1(Vec3 v) {
    return std::fabs(static_cast<double>(v.x)) + std::fabs(static_cast<double>(v.y)) +
           std::fabs(static_cast<double>(v.z));
}

double norm2(Vec3 v) {
    const double x = static_cast<double>(v.x);
    const double y = static_cast<double>(v.y);
    const double z = static_cast<double>(v.z);
    return std::sqrt(x * x + y * y + z * z);
}

// Rounds a non-negative double up to a float that is at least as large (+inf stays).
float roundUp(double value) {
    if (!(value <= 3.0e38)) {
        return HUGE_VALF;
    }
    const float f = static_cast<float>(value * (1.0 + 1e-6));
    return f;
}

// The range of axis . p over the box, widened by a relative 1e-9.
void extent(const double (&axis)[3], const double (&lo)[3], const double (&hi)[3], double* from,
            double* to) {
    double centre = 0.0;
    double half = 0.0;
    double size = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double l = lo[i];
        const double u = hi[i];
        centre += axis[i] * (0.5 * (l + u));
        half += std::fabs(axis[i]) * (0.5 * (u - l));
        size += std::fabs(axis[i]) * (std::fabs(l) + std::fabs(u));
    }
    const double slack = 1e-9 * size + 1e-30;
    *from = centre - half - slack;
    *to = centre + half + slack;
}

void normaliseInto(double x, double y, double z, double (&out)[3]) {
    const double n = std::sqrt(x * x + y * y + z * z);
    out[0] = x / n;
    out[1] = y / n;
    out[2] = z / n;
}

}  // namespace

bool shadowReach(Vec3 e1, Vec3 e2, Vec3 light, double* per_distance, double* reach) {
    const double lx = static_cast<double>(light.x);
    const double ly = static_cast<double>(light.y);
    const double lz = static_cast<double>(light.z);
    const double e1x = static_cast<double>(e1.x), e1y = static_cast<double>(e1.y),
                 e1z = static_cast<double>(e1.z);
    const double e2x = static_cast<double>(e2.x), e2y = static_cast<double>(e2.y),
                 e2z = static_cast<double>(e2.z);
    const double px = ly * e2z - lz * e2y;
    const double py = lz * e2x - lx * e2z;
    const double pz = lx * e2y - ly * e2x;
    const double det = std::fabs(e1x * px + e1y * py + e1z * pz);
    const double bound_d = 5.1 * kEps * 1.000001 *
                           (std::fabs(e1x) * (std::fabs(e2y) + std::fabs(e2z)) +
                            std::fabs(e1y) * (std::fabs(e2z) + std::fabs(e2x)) +
                            std::fabs(e1z) * (std::fabs(e2x) + std::fabs(e2y)));
    const double eta = 1e-37 * (1.0 + det);
    if (det + bound_d + eta < static_cast<double>(kDeterminantEpsilon)) {
        return false;
    }
    if (!(det > 2.0 * bound_d)) {
        *per_distance = HUGE_VAL;
        *reach = HUGE_VAL;
        return true;
    }
    const double den = det * (1.0 - 1e-9);
    const double n1 = norm1(e1);
    const double n2 = norm1(e2);
    const double longest = (norm2(e1) > norm2(e2) ? norm2(e1) : norm2(e2)) * (1.0 + 1e-9);
    const double lateral = 4.0 * 12.3 * kEps * (n1 + n2) * longest / den;
    const double behind = 6.1 * kEps * n1 * n2 / den;
    *per_distance = (lateral > behind ? lateral : behind) * (1.0 + 1e-6);
    *reach =
        2.0 * (bound_d + 3.01 * kEps * (det + bound_d) + 3.0 * eta) * longest / den * (1.0 + 1e-6);
    return true;
}

namespace {

uint16_t quantise(double value, double origin, double step, bool up) {
    if (!(step > 0.0)) {
        return 0;
    }
    const double at = (value - origin) / step;
    const double q = up ? std::ceil(at) : std::floor(at);
    return q < 0.0 ? 0 : q > 65535.0 ? 65535 : static_cast<uint16_t>(q);
}

// The run's box in double, one step wider on every side than quantised (which covers every
// rounding of the quantisation) and widened by a relative 1e-15 of the grid's coordinates.
void runBox(const ShadowRuns& runs, const ShadowRun& run, double (&lo)[3], double (&hi)[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        const double slack = 1e-15 * (std::fabs(runs.origin[i]) + 65536.0 * runs.step[i]) + 1e-300;
        lo[i] = runs.origin[i] + (static_cast<double>(run.lo[i]) - 1.0) * runs.step[i] - slack;
        hi[i] = runs.origin[i] + (static_cast<double>(run.hi[i]) + 1.0) * runs.step[i] + slack;
    }
}

}  // namespace

void buildShadowRuns(const MeshView& mesh, uint32_t triangles, Vec3 light, const float (&lo)[3],
                     const float (&hi)[3], ShadowRuns* runs) {
    for (int32_t i = 0; i < 3; ++i) {
        runs->origin[i] = static_cast<double>(lo[i]);
        const double extent = static_cast<double>(hi[i]) - static_cast<double>(lo[i]);
        runs->step[i] = extent > 0.0 ? extent / 65535.0 : 0.0;
    }
    const double lx = static_cast<double>(light.x);
    const double ly = static_cast<double>(light.y);
    const double lz = static_cast<double>(light.z);
    normaliseInto(lx, ly, lz, runs->axis_l);
    // a: across the light, from the coordinate axis least aligned with it; b = l x a.
    const double ax = std::fabs(runs->axis_l[0]);
    const double ay = std::fabs(runs->axis_l[1]);
    const double az = std::fabs(runs->axis_l[2]);
    const double* l = runs->axis_l;
    if (ax <= ay && ax <= az) {
        normaliseInto(0.0, l[2], -l[1], runs->axis_a);
    } else if (ay <= az) {
        normaliseInto(-l[2], 0.0, l[0], runs->axis_a);
    } else {
        normaliseInto(l[1], -l[0], 0.0, runs->axis_a);
    }
    const double* a = runs->axis_a;
    normaliseInto(l[1] * a[2] - l[2] * a[1], l[2] * a[0] - l[0] * a[2], l[0] * a[1] - l[1] * a[0],
                  runs->axis_b);

    uint32_t length = (triangles + kMaxShadowRuns - 1) / kMaxShadowRuns;
    length = length < 8 ? 8 : length;
    runs->run_length = length;
    runs->count = static_cast<int32_t>((triangles + length - 1) / length);
    const float big = accel::kMaxCoordinate;
    for (int32_t r = 0; r < runs->count; ++r) {
        ShadowRun& run = runs->run[r];
        float box_lo[3] = {big, big, big};
        float box_hi[3] = {-big, -big, -big};
        bool any = false;
        double per_distance = 0.0;
        double reach = 0.0;
        const uint32_t first = static_cast<uint32_t>(r) * length;
        const uint32_t end = triangles - first < length ? triangles : first + length;
        for (uint32_t k = first; k < end; ++k) {
            const int64_t at = static_cast<int64_t>(k) * 3;
            const Vec3 p0 =
                readVec3(mesh.positions, mesh.position_count, mesh.indices[at], kDefaultPosition);
            const Vec3 p1 = readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 1],
                                     kDefaultPosition);
            const Vec3 p2 = readVec3(mesh.positions, mesh.position_count, mesh.indices[at + 2],
                                     kDefaultPosition);
            if (!accel::vecWithinMagnitude(p0, big) || !accel::vecWithinMagnitude(p1, big) ||
                !accel::vecWithinMagnitude(p2, big)) {
                continue;
            }
            double pd = 0.0;
            double fixed = 0.0;
            if (!shadowReach(sub(p1, p0), sub(p2, p0), light, &pd, &fixed)) {
                continue;  // |det| < 1e-7 for every shadow ray
            }
            const Vec3 corner[3] = {p0, p1, p2};
            for (const Vec3& p : corner) {
                box_lo[0] = minOf(box_lo[0], p.x);
                box_lo[1] = minOf(box_lo[1], p.y);
                box_lo[2] = minOf(box_lo[2], p.z);
                box_hi[0] = maxOf(box_hi[0], p.x);
                box_hi[1] = maxOf(box_hi[1], p.y);
                box_hi[2] = maxOf(box_hi[2], p.z);
            }
            any = true;
            per_distance = pd > per_distance ? pd : per_distance;
            reach = fixed > reach ? fixed : reach;
        }
        for (int32_t i = 0; i < 3; ++i) {
            run.lo[i] = any ? quantise(static_cast<double>(box_lo[i]), runs->origin[i],
                                       runs->step[i], false)
                            : 65535;
            run.hi[i] =
                any ? quantise(static_cast<double>(box_hi[i]), runs->origin[i], runs->step[i], true)
                    : 0;
        }
        run.reach_per_distance = roundUp(per_distance);
        run.reach = roundUp(reach);
    }
}

bool runMayOcclude(const ShadowRuns& runs, int32_t r, const accel::Box3& origins, double* delta_out,
                   double* behind_out) {
    const ShadowRun& run = runs.run[r];
    if (run.lo[0] > run.hi[0]) {
        return false;  // no triangle of the run can be hit
    }
    double box_lo[3];
    double box_hi[3];
    runBox(runs, run, box_lo, box_hi);
    double distance = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double o_lo = static_cast<double>(origins.lo[i]);
        const double o_hi = static_cast<double>(origins.hi[i]);
        const double r_lo = box_lo[i];
        const double r_hi = box_hi[i];
        const double d1 = std::fabs(o_hi - r_lo);
        const double d2 = std::fabs(r_hi - o_lo);
        const double d = d1 > d2 ? d1 : d2;
        distance = d > distance ? d : distance;
    }
    distance *= 1.0 + 1e-9;
    double behind = 0.0;
    const double delta = shadowDelta(static_cast<double>(run.reach_per_distance),
                                     static_cast<double>(run.reach), distance, &behind);
    *delta_out = delta;
    *behind_out = behind;
    if (!(delta < 1e30)) {
        return true;
    }
    const double origin_lo[3] = {static_cast<double>(origins.lo[0]),
                                 static_cast<double>(origins.lo[1]),
                                 static_cast<double>(origins.lo[2])};
    const double origin_hi[3] = {static_cast<double>(origins.hi[0]),
                                 static_cast<double>(origins.hi[1]),
                                 static_cast<double>(origins.hi[2])};
    const double* axes[2] = {runs.axis_a, runs.axis_b};
    for (const double* axis : axes) {
        const double ax[3] = {axis[0], axis[1], axis[2]};
        double o_from = 0.0;
        double o_to = 0.0;
        double b_from = 0.0;
        double b_to = 0.0;
        extent(ax, origin_lo, origin_hi, &o_from, &o_to);
        extent(ax, box_lo, box_hi, &b_from, &b_to);
        if (o_from > b_to + delta || o_to < b_from - delta) {
            return false;
        }
    }
    double o_from = 0.0;
    double o_to = 0.0;
    double b_from = 0.0;
    double b_to = 0.0;
    extent(runs.axis_l, origin_lo, origin_hi, &o_from, &o_to);
    extent(runs.axis_l, box_lo, box_hi, &b_from, &b_to);
    return !(o_from - behind * (1.0 + 1e-6) > b_to + delta);
}

}  // namespace triangle_major
}  // namespace mellarin
