// Shadow runs: bounds per group and leaf of triangles. Why a group or leaf that
// groupMayOcclude leaves out holds no occluder of the batch: [exactness R1-R8]
// (docs/exactness.md).
#include "render/triangle_major/shadows/shadow_runs.h"

#include <cmath>
#include <initializer_list>

#include "geometry/intersect.h"
#include "geometry/magnitude_limits.h"
#include "geometry/triangle.h"

namespace mellarin {
namespace triangle_major {
namespace {

constexpr double kEps = 5.9604644775390625e-08;  // 2^-24

double norm1(Vec3 v) {
    return std::fabs(static_cast<double>(v.x)) + std::fabs(static_cast<double>(v.y)) +
           std::fabs(static_cast<double>(v.z));
}

double squaredNorm(Vec3 v) {
    const double x = static_cast<double>(v.x);
    const double y = static_cast<double>(v.y);
    const double z = static_cast<double>(v.z);
    return x * x + y * y + z * z;
}

// Rounds a non-negative double up to a float that is at least as large (+inf stays).
float roundUp(double value) {
    if (!(value <= 3.0e38)) {
        return HUGE_VALF;
    }
    const float f = static_cast<float>(value * (1.0 + 1e-6));
    return f;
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
    const double sq1 = squaredNorm(e1);
    const double sq2 = squaredNorm(e2);
    const double longest = std::sqrt(sq1 > sq2 ? sq1 : sq2) * (1.0 + 1e-9);
    // One quotient for the three (their roundings are far inside the final 1e-6).
    const double inv_den = 1.0 / den;
    const double lateral = 4.0 * 12.3 * kEps * (n1 + n2) * longest * inv_den;
    const double behind = 6.1 * kEps * n1 * n2 * inv_den;
    *per_distance = (lateral > behind ? lateral : behind) * (1.0 + 1e-6);
    *reach = 2.0 * (bound_d + 3.01 * kEps * (det + bound_d) + 3.0 * eta) * longest * inv_den *
             (1.0 + 1e-6);
    return true;
}

namespace {

uint8_t stepDown(double value, double origin, double step) {
    const double q = std::floor((value - origin) / step);
    return static_cast<uint8_t>(q < 0.0 ? 0.0 : q > 255.0 ? 255.0 : q);
}

uint8_t stepUp(double value, double origin, double step, double top = 255.0) {
    const double q = std::ceil((value - origin) / step);
    return static_cast<uint8_t>(q < 0.0 ? 0.0 : q > top ? top : q);
}

int32_t clampThreshold(double q) {
    return static_cast<int32_t>(q < -1.0 ? -1.0 : q > 256.0 ? 256.0 : q);
}

// The largest code whose bound is at least `value`'s, or 255 when none is.
uint8_t perDistanceCode(double value) {
    if (!(value <= shadowLeafPerDistance(254))) {
        return 255;
    }
    int32_t code = 0;
    if (value > shadowLeafPerDistance(0)) {
        code = static_cast<int32_t>(std::ceil(4.0 * (std::log2(value) + 40.0))) - 1;
        code = code < 0 ? 0 : code > 254 ? 254 : code;
        while (code > 0 && shadowLeafPerDistance(code - 1) >= value) {
            --code;
        }
        while (shadowLeafPerDistance(code) < value) {
            ++code;
        }
    }
    return static_cast<uint8_t>(code);
}

// The test of [exactness R4] for a box `box_lo`..`box_hi` along three orthonormal axes (two across
// the light, then the light's) against the batch's box along the same axes, with the given bounds;
// fills the widening of [exactness R5] and how far behind an origin a plane can be met.
bool boxMayOcclude(const double (&box_lo)[3], const double (&box_hi)[3],
                   const LightSpaceBox& origins, double per_distance, double reach,
                   double magnitude, double* delta_out, double* behind_out, double* widen_out,
                   double* distance_out) {
    double distance = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double d1 = std::fabs(origins.hi[i] - box_lo[i]);
        const double d2 = std::fabs(box_hi[i] - origins.lo[i]);
        distance += d1 > d2 ? d1 : d2;
    }
    distance *= 1.0 + 1e-9;
    *distance_out = distance;
    double behind = 0.0;
    const double delta = shadowDelta(per_distance, reach, distance, &behind);
    *delta_out = delta;
    *behind_out = behind;
    const double widen = delta * (1.0 + 1e-9) + 1e-12 * (magnitude + origins.magnitude) + 1e-300;
    *widen_out = widen;
    if (!(delta < 1e30)) {
        return true;
    }
    for (int32_t i = 0; i < 2; ++i) {
        if (origins.lo[i] > box_hi[i] + widen || origins.hi[i] < box_lo[i] - widen) {
            return false;
        }
    }
    return !(origins.lo[kAlong] - behind * (1.0 + 1e-6) > box_hi[kAlong] + widen);
}

// Step 7: the extent of c a + s b over the box [a_lo, a_hi] x [b_lo, b_hi] (exact inputs),
// widened by `slack` for the rounding of the centre and half-width.
void turnedExtent(double c, double s, double a_lo, double a_hi, double b_lo, double b_hi,
                  double slack, double* lo, double* hi) {
    const double centre = c * (0.5 * (a_lo + a_hi)) + s * (0.5 * (b_lo + b_hi));
    const double half = std::fabs(c) * (0.5 * (a_hi - a_lo)) + std::fabs(s) * (0.5 * (b_hi - b_lo));
    *lo = centre - half - slack;
    *hi = centre + half + slack;
}

// The group's 8-bit grid along the leaf axes u = c a + s b and v = -s a + c b of a turn: the
// group box's extent along each, widened by 1e-6 of the magnitude [exactness R7], in 255 steps.
struct TurnedGrid {
    double origin[2];
    double step[2];
};

TurnedGrid turnedGrid(const ShadowRuns& runs, const ShadowGroup& group, int32_t turn) {
    const double c = runs.turn[turn][0];
    const double s = runs.turn[turn][1];
    const double a_lo = static_cast<double>(group.lo[kAcrossA]);
    const double a_hi = static_cast<double>(group.hi[kAcrossA]);
    const double b_lo = static_cast<double>(group.lo[kAcrossB]);
    const double b_hi = static_cast<double>(group.hi[kAcrossB]);
    const double slack = 1e-6 * runs.magnitude + 1e-300;
    TurnedGrid grid;
    const double axis[2][2] = {{c, s}, {-s, c}};
    for (int32_t k = 0; k < 2; ++k) {
        double lo = 0.0;
        double hi = 0.0;
        turnedExtent(axis[k][0], axis[k][1], a_lo, a_hi, b_lo, b_hi, slack, &lo, &hi);
        const double step = (hi - lo) / 255.0;
        grid.origin[k] = lo;
        grid.step[k] = step > 1e-30 ? step : 1e-30;
    }
    return grid;
}

double alongStep(const ShadowGroup& group) {
    const double step =
        (static_cast<double>(group.hi[kAlong]) - static_cast<double>(group.lo[kAlong])) /
        kShadowAlongSteps;
    return step > 1e-30 ? step : 1e-30;
}

// The batch's box along a turn's axes u, v and the light [exactness R7].
LightSpaceBox turnedOrigins(const ShadowRuns& runs, int32_t turn, const LightSpaceBox& origins) {
    const double c = runs.turn[turn][0];
    const double s = runs.turn[turn][1];
    LightSpaceBox out = origins;
    const double slack = 4e-15 * origins.magnitude + 1e-300;
    turnedExtent(c, s, origins.lo[kAcrossA], origins.hi[kAcrossA], origins.lo[kAcrossB],
                 origins.hi[kAcrossB], slack, &out.lo[0], &out.hi[0]);
    turnedExtent(-s, c, origins.lo[kAcrossA], origins.hi[kAcrossA], origins.lo[kAcrossB],
                 origins.hi[kAcrossB], slack, &out.lo[1], &out.hi[1]);
    return out;
}

// A leaf's light-space extents while the group is built ([exactness R5] widening applied).
struct LeafExtent {
    double lo[3];
    double hi[3];
    double turned_lo[2];  // along the leaf's turn's axes u and v
    double turned_hi[2];
    int32_t turn;
    double per_distance;
    bool any;        // a triangle with a usable bound
    bool unbounded;  // a triangle without one
};

// The turn closest to the direction from the leaf's first corner to its last one, in (a, b):
// a leaf of a strip of triangles runs along it.
int32_t chordTurn(const MeshView& mesh, const uint32_t* order, const double (&axis)[3][3],
                  uint32_t first, uint32_t end) {
    const Vec3 p = readVec3(mesh.positions, mesh.position_count,
                            mesh.indices[static_cast<int64_t>(triangleAt(order, first)) * 3],
                            kDefaultPosition);
    const Vec3 q = readVec3(mesh.positions, mesh.position_count,
                            mesh.indices[static_cast<int64_t>(triangleAt(order, end - 1)) * 3 + 2],
                            kDefaultPosition);
    const float big = kMaxCoordinate;
    if (!vecWithinMagnitude(p, big) || !vecWithinMagnitude(q, big)) {
        return 0;
    }
    const double da = lightSpace(axis[kAcrossA], q) - lightSpace(axis[kAcrossA], p);
    const double db = lightSpace(axis[kAcrossB], q) - lightSpace(axis[kAcrossB], p);
    const double pi = 3.14159265358979323846;
    double angle = std::atan2(db, da);  // in [-pi, pi]
    if (!(angle >= -pi && angle <= pi)) {
        return 0;  // NaN axes: any turn is as good, and none may be converted from a NaN
    }
    angle = angle < 0.0 ? angle + pi : angle;
    const int32_t turn = static_cast<int32_t>(std::floor(angle / pi * kShadowTurns + 0.5));
    return turn >= kShadowTurns || turn < 0 ? 0 : turn;
}

// The sum over the axes of the larger |bound| of the corners' box.
double boxMagnitude(const float (&lo)[3], const float (&hi)[3]) {
    double magnitude = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double m1 = std::fabs(static_cast<double>(lo[i]));
        const double m2 = std::fabs(static_cast<double>(hi[i]));
        magnitude += m1 > m2 ? m1 : m2;
    }
    return magnitude;
}

// The light-space axes in double: along the light, a across it from the coordinate axis least
// aligned with it, b = l x a; and the turns' cosines and sines.
void setLightAxes(Vec3 light, ShadowRuns* runs) {
    double(&axis)[3][3] = runs->axis;
    normaliseInto(static_cast<double>(light.x), static_cast<double>(light.y),
                  static_cast<double>(light.z), axis[kAlong]);
    const double* l = axis[kAlong];
    const double ax = std::fabs(l[0]);
    const double ay = std::fabs(l[1]);
    const double az = std::fabs(l[2]);
    if (ax <= ay && ax <= az) {
        normaliseInto(0.0, l[2], -l[1], axis[kAcrossA]);
    } else if (ay <= az) {
        normaliseInto(-l[2], 0.0, l[0], axis[kAcrossA]);
    } else {
        normaliseInto(l[1], -l[0], 0.0, axis[kAcrossA]);
    }
    const double* a = axis[kAcrossA];
    normaliseInto(l[1] * a[2] - l[2] * a[1], l[2] * a[0] - l[0] * a[2], l[0] * a[1] - l[1] * a[0],
                  axis[kAcrossB]);
    for (int32_t t = 0; t < kShadowTurns; ++t) {
        const double angle = 3.14159265358979323846 * t / kShadowTurns;
        runs->turn[t][0] = std::cos(angle);
        runs->turn[t][1] = std::sin(angle);
    }
}

// Leaves of a multiple of 8 triangles (at least 8), at most kMaxShadowLeaves of them, in
// groups of kShadowLeavesPerGroup.
void layOutLeaves(uint32_t triangles, ShadowRuns* runs) {
    uint32_t length = (triangles + kMaxShadowLeaves - 1) / kMaxShadowLeaves;
    length = (length + 7) / 8 * 8;
    length = length < 8 ? 8 : length;
    runs->leaf_length = length;
    runs->leaf_count = static_cast<int32_t>((triangles + length - 1) / length);
    runs->count = (runs->leaf_count + kShadowLeavesPerGroup - 1) / kShadowLeavesPerGroup;
    runs->leaves_per_group = kShadowLeavesPerGroup;
}

// The triangles the runs are built over, as the pre-pass reads them.
struct RunSource {
    const MeshView* mesh;
    const uint32_t* order;
    uint32_t triangles;
    Vec3 light;
    const Kernels* kernels;
};

// What a group gathers from its leaves: the box of their widened extents, the largest bounds
// and spread, and whether a triangle has no bound.
struct GroupGather {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double per_distance = 0.0;
    double reach = 0.0;
    double spread = 0.0;
    bool unbounded = false;
};

// The pre-pass's five axes in float: a, b, l and the turn's u = c a + s b, v = -s a + c b.
void prepassAxes(const ShadowRuns& runs, int32_t turn,
                 float (&axes)[triangle_major::kPrepassAxes][3]) {
    const double(&axis)[3][3] = runs.axis;
    const double c = runs.turn[turn][0];
    const double s = runs.turn[turn][1];
    for (int32_t i = 0; i < 3; ++i) {
        axes[kAcrossA][i] = static_cast<float>(axis[kAcrossA][i]);
        axes[kAcrossB][i] = static_cast<float>(axis[kAcrossB][i]);
        axes[kAlong][i] = static_cast<float>(axis[kAlong][i]);
        axes[3][i] = static_cast<float>(c * axis[kAcrossA][i] + s * axis[kAcrossB][i]);
        axes[4][i] = static_cast<float>(-s * axis[kAcrossA][i] + c * axis[kAcrossB][i]);
    }
}

// A pre-pass block's lanes with bounds (shadowReaches's `reachable`) into the leaf's extents and
// the group's bounds; a lane whose bounds are not finite makes the leaf unbounded.
void gatherLanes(const triangle_major::ShadowPrepassBlock& block, uint32_t reachable,
                 const double* lane_per_distance, const double* lane_reach, LeafExtent* e,
                 GroupGather* gather) {
    for (uint32_t kept = reachable; kept != 0; kept &= kept - 1) {
        const int32_t lane = __builtin_ctz(kept);
        const double pd = lane_per_distance[lane];
        const double fixed = lane_reach[lane];
        if (!(pd < 1e300 && fixed < 1e300)) {
            e->unbounded = true;
            continue;
        }
        for (int32_t i = 0; i < 3; ++i) {
            const double from = static_cast<double>(block.lo[i][lane]);
            const double to = static_cast<double>(block.hi[i][lane]);
            e->lo[i] = from < e->lo[i] ? from : e->lo[i];
            e->hi[i] = to > e->hi[i] ? to : e->hi[i];
        }
        for (int32_t i = 0; i < 2; ++i) {
            const double from = static_cast<double>(block.lo[3 + i][lane]);
            const double to = static_cast<double>(block.hi[3 + i][lane]);
            e->turned_lo[i] = from < e->turned_lo[i] ? from : e->turned_lo[i];
            e->turned_hi[i] = to > e->turned_hi[i] ? to : e->turned_hi[i];
        }
        e->any = true;
        e->per_distance = pd > e->per_distance ? pd : e->per_distance;
        gather->per_distance = pd > gather->per_distance ? pd : gather->per_distance;
        gather->reach = fixed > gather->reach ? fixed : gather->reach;
    }
}

// The extents of the triangles at positions [first, end) along the light-space axes and the
// axes of the turn their chord suggests, eight at a time through the pre-pass kernels.
LeafExtent measureLeaf(const RunSource& src, const ShadowRuns& runs, uint32_t first, uint32_t end,
                       GroupGather* gather) {
    LeafExtent e{{HUGE_VAL, HUGE_VAL, HUGE_VAL},
                 {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL},
                 {HUGE_VAL, HUGE_VAL},
                 {-HUGE_VAL, -HUGE_VAL},
                 0,
                 0.0,
                 false,
                 false};
    e.turn = chordTurn(*src.mesh, src.order, runs.axis, first, end);
    float axes[triangle_major::kPrepassAxes][3];
    prepassAxes(runs, e.turn, axes);
    triangle_major::ShadowPrepassBlock block;
    double lane_per_distance[triangle_major::kLanes];  // shadowReach's bounds for the lanes
    double lane_reach[triangle_major::kLanes];
    for (uint32_t k = first; k < end; k += triangle_major::kLanes) {
        const int32_t count = static_cast<int32_t>(
            end - k < static_cast<uint32_t>(triangle_major::kLanes) ? end - k
                                                                    : triangle_major::kLanes);
        shadowPrepass(*src.kernels, *src.mesh, src.order, k, count, axes, block);
        gather->spread = static_cast<double>(block.spread) > gather->spread
                             ? static_cast<double>(block.spread)
                             : gather->spread;
        // The lanes left out have |det| < 1e-7 for every shadow ray.
        const uint32_t reachable = shadowReaches(*src.kernels, block, block.tame, src.light,
                                                 lane_per_distance, lane_reach);
        gatherLanes(block, reachable, lane_per_distance, lane_reach, &e, gather);
    }
    return e;
}

// A turn costs every batch that meets the group its own thresholds and grid (leafInGroupReach,
// leafMayOcclude): keep it only where it halves the leaf's box across the light, as for a
// strip; otherwise the leaf takes turn 0, whose axes u and v are a and b themselves (c = 1 and
// s = 0 give the same float axes), so its extents along them are those along a and b.
void settleTurn(LeafExtent* e) {
    if (!e->any || e->turn == 0) {
        return;
    }
    const double turned = (e->turned_hi[0] - e->turned_lo[0]) * (e->turned_hi[1] - e->turned_lo[1]);
    const double plain = (e->hi[0] - e->lo[0]) * (e->hi[1] - e->lo[1]);
    if (!(turned < 0.5 * plain)) {
        e->turn = 0;
        for (int32_t i = 0; i < 2; ++i) {
            e->turned_lo[i] = e->lo[i];
            e->turned_hi[i] = e->hi[i];
        }
    }
}

// The leaf's extents widened by `slack` [exactness R5] into the group's box.
void widenIntoGroup(double slack, LeafExtent* e, GroupGather* gather) {
    gather->unbounded = gather->unbounded || e->unbounded;
    if (!e->any) {
        return;
    }
    for (int32_t i = 0; i < 3; ++i) {
        e->lo[i] -= slack;
        e->hi[i] += slack;
        gather->lo[i] = e->lo[i] < gather->lo[i] ? e->lo[i] : gather->lo[i];
        gather->hi[i] = e->hi[i] > gather->hi[i] ? e->hi[i] : gather->hi[i];
    }
}

// The group's float bounds from what its leaves gathered.
void setGroupBounds(const GroupGather& gather, double magnitude, ShadowGroup* group) {
    const bool any = gather.lo[0] <= gather.hi[0];
    for (int32_t i = 0; i < 3; ++i) {
        group->lo[i] = any ? floatDown(gather.lo[i]) : 1.0f;
        group->hi[i] = any ? floatUp(gather.hi[i]) : 0.0f;
    }
    group->reach_per_distance = roundUp(gather.per_distance);
    group->reach = roundUp(gather.reach);
    group->unbounded = gather.unbounded;
    group->spread =
        floatUp((gather.spread * (1.0 + 1.2e-7) + 1.2e-6 * magnitude + 1e-37) * (1.0 + 1e-9));
}

// A leaf's 8-bit codes on its group's grids: a leaf without bounds is never left out, a leaf
// without triangles that may occlude always is.
ShadowLeaf codeLeaf(const LeafExtent& e, const ShadowRuns& runs, const ShadowGroup& group,
                    double slack) {
    const uint8_t code = perDistanceCode(e.per_distance * (1.0 + 1e-6));
    if (e.unbounded || code == 255) {
        return ShadowLeaf{0, {0, 255}, {255, 0}, 255};
    }
    if (!e.any) {
        return ShadowLeaf{0, {255, 255}, {0, 0}, 0};
    }
    const TurnedGrid grid = turnedGrid(runs, group, e.turn);
    const uint8_t along = stepUp(e.hi[kAlong], static_cast<double>(group.lo[kAlong]),
                                 alongStep(group), kShadowAlongSteps);
    ShadowLeaf leaf;
    leaf.turn_and_along = static_cast<uint8_t>(e.turn + 32 * along);
    for (int32_t i = 0; i < 2; ++i) {
        leaf.across_lo[i] = stepDown(e.turned_lo[i] - slack, grid.origin[i], grid.step[i]);
        leaf.across_hi[i] = stepUp(e.turned_hi[i] + slack, grid.origin[i], grid.step[i]);
    }
    leaf.per_distance = code;
    return leaf;
}

// Group g: its leaves measured, their turns settled, their extents widened into the group's
// bounds, then coded on the group's grids.
void buildGroup(const RunSource& src, double slack, int32_t g, ShadowRuns* runs) {
    const int32_t first_leaf = g * kShadowLeavesPerGroup;
    const int32_t leaves = runs->leaf_count - first_leaf < kShadowLeavesPerGroup
                               ? runs->leaf_count - first_leaf
                               : kShadowLeavesPerGroup;
    const uint32_t length = runs->leaf_length;
    LeafExtent extent[kShadowLeavesPerGroup];
    GroupGather gather;
    for (int32_t j = 0; j < leaves; ++j) {
        const uint32_t first = static_cast<uint32_t>(first_leaf + j) * length;
        const uint32_t end = src.triangles - first < length ? src.triangles : first + length;
        extent[j] = measureLeaf(src, *runs, first, end, &gather);
        settleTurn(&extent[j]);
        widenIntoGroup(slack, &extent[j], &gather);
    }
    ShadowGroup& group = runs->group[g];
    setGroupBounds(gather, runs->magnitude, &group);
    for (int32_t j = 0; j < leaves; ++j) {
        runs->leaf[first_leaf + j] = codeLeaf(extent[j], *runs, group, slack);
    }
}

}  // namespace

double shadowLeafPerDistance(int32_t code) {
    // 2^(1/4), 2^(1/2), 2^(3/4), each rounded up.
    constexpr double kQuarter[4] = {1.0, 1.1892071150027212, 1.4142135623730954,
                                    1.6817928305074292};
    // Times 2^((code >> 2) - 40), built from its exponent bits (a normal double).
    const uint64_t bits = static_cast<uint64_t>((code >> 2) - 40 + 1023) << 52;
    double scale = 0.0;
    __builtin_memcpy(&scale, &bits, sizeof(scale));
    return kQuarter[code & 3] * scale;
}

void buildShadowRuns(const MeshView& mesh, const uint32_t* order, uint32_t triangles, Vec3 light,
                     const float (&lo)[3], const float (&hi)[3], const Kernels& kernels,
                     ShadowRuns* runs) {
    runs->magnitude = boxMagnitude(lo, hi);
    // The kernel's float coordinates are within 3e-7 magnitude of the exact ones [exactness R5].
    const double slack = 3.1e-7 * runs->magnitude + 1e-300;
    setLightAxes(light, runs);
    layOutLeaves(triangles, runs);
    const RunSource src{&mesh, order, triangles, light, &kernels};
    for (int32_t g = 0; g < runs->count; ++g) {
        buildGroup(src, slack, g, runs);
    }
}

// The footprint widened by a group's spread, for the first corners alone: a triangle of the
// group whose first corner's computed coordinate along a lies below near.lo[0] has every
// corner's, as the footprint cull computes them, within spread of it [exactness R8], hence below
// footprint.lo[0], and the cull drops it; likewise for the other
// ends. Each end is moved by the spread in double, by a relative 1e-12 more for that
// subtraction's rounding, and rounded outwards to float. Triangles with a corner beyond the
// magnitude limits are outside the spread's cover; the caller skips them anyway.
triangle_major::ShadowFootprint firstCornerFootprint(
    const triangle_major::ShadowFootprint& footprint, float spread) {
    triangle_major::ShadowFootprint near = footprint;
    const double s = static_cast<double>(spread);
    for (int32_t i = 0; i < 2; ++i) {
        const double lo = static_cast<double>(footprint.lo[i]);
        const double hi = static_cast<double>(footprint.hi[i]);
        near.lo[i] = floatDown(lo - s - 1e-12 * (std::fabs(lo) + s));
        near.hi[i] = floatUp(hi + s + 1e-12 * (std::fabs(hi) + s));
    }
    const double along = static_cast<double>(footprint.along_lo);
    near.along_lo = floatDown(along - s - 1e-12 * (std::fabs(along) + s));
    return near;
}

bool groupMayOcclude(const ShadowRuns& runs, int32_t g, const LightSpaceBox& origins,
                     GroupReach* out) {
    const ShadowGroup& group = runs.group[g];
    if (!(group.lo[0] <= group.hi[0])) {
        return false;  // no triangle of the group with a usable bound
    }
    const double box_lo[3] = {static_cast<double>(group.lo[0]), static_cast<double>(group.lo[1]),
                              static_cast<double>(group.lo[2])};
    const double box_hi[3] = {static_cast<double>(group.hi[0]), static_cast<double>(group.hi[1]),
                              static_cast<double>(group.hi[2])};
    double delta = 0.0;
    double behind = 0.0;
    double widen = 0.0;
    if (!boxMayOcclude(box_lo, box_hi, origins, static_cast<double>(group.reach_per_distance),
                       static_cast<double>(group.reach), runs.magnitude, &delta, &behind, &widen,
                       &out->distance)) {
        return false;
    }
    out->delta = delta;
    out->behind = behind;
    out->widen = widen;
    out->known = 0;
    out->box_turn = -1;
    if (!(delta < 1e30)) {
        // No usable bound after all: every leaf stays, and its triangles use their own.
        out->delta = HUGE_VAL;
        out->behind = HUGE_VAL;
        out->along_lo = -1;
        return true;
    }
    const double back = origins.lo[kAlong] - behind * (1.0 + 1e-6);
    const double g_lo = static_cast<double>(group.lo[kAlong]);
    const double x_along = ((back - g_lo) - widen) / alongStep(group) - 1.0;
    out->along_lo = clampThreshold(std::ceil(x_along - 1e-6));
    return true;
}

bool leafInGroupReach(const ShadowRuns& runs, int32_t g, const ShadowLeaf& leaf,
                      const LightSpaceBox& origins, GroupReach* reach) {
    if (!(reach->delta < 1e30)) {
        return true;
    }
    const int32_t turn = leafTurn(leaf);
    if (leafAlong(leaf) < reach->along_lo) {
        return false;
    }
    int16_t(&at)[4] = reach->across[turn];
    if ((reach->known >> turn & 1u) == 0) {
        // The thresholds of [exactness R6] along this turn's axes, kept for the group's other
        // leaves.
        const TurnedGrid grid = turnedGrid(runs, runs.group[g], turn);
        const LightSpaceBox turned = turnedOrigins(runs, turn, origins);
        // Kept for leafMayOcclude, which most often asks for this leaf's turn next.
        for (int32_t i = 0; i < 2; ++i) {
            reach->grid_origin[i] = grid.origin[i];
            reach->grid_step[i] = grid.step[i];
        }
        reach->turned = turned;
        reach->box_turn = turn;
        for (int32_t i = 0; i < 2; ++i) {
            const double x_hi =
                ((turned.hi[i] - grid.origin[i]) + reach->widen) / grid.step[i] + 1.0;
            const double x_lo =
                ((turned.lo[i] - grid.origin[i]) - reach->widen) / grid.step[i] - 1.0;
            at[2 + i] = static_cast<int16_t>(clampThreshold(std::floor(x_hi + 1e-6)));
            at[i] = static_cast<int16_t>(clampThreshold(std::ceil(x_lo - 1e-6)));
        }
        reach->known |= 1u << turn;
    }
    return leaf.across_hi[0] >= at[0] && leaf.across_lo[0] <= at[2] && leaf.across_hi[1] >= at[1] &&
           leaf.across_lo[1] <= at[3];
}

bool leafMayOcclude(const ShadowRuns& runs, int32_t g, int32_t j, const LightSpaceBox& origins,
                    GroupReach* reach, double* delta, double* behind) {
    const ShadowGroup& group = runs.group[g];
    const ShadowLeaf& leaf = runs.leaf[j];
    const int32_t turn = leafTurn(leaf);
    if (reach->box_turn != turn) {
        const TurnedGrid grid = turnedGrid(runs, group, turn);
        for (int32_t i = 0; i < 2; ++i) {
            reach->grid_origin[i] = grid.origin[i];
            reach->grid_step[i] = grid.step[i];
        }
        reach->turned = turnedOrigins(runs, turn, origins);
        reach->box_turn = turn;
    }
    // Step 6: the leaf's extents read one step wider on each side, along its turn's axes and,
    // along the light, from the group's lowest end.
    double box_lo[3];
    double box_hi[3];
    for (int32_t i = 0; i < 2; ++i) {
        box_lo[i] = reach->grid_origin[i] +
                    (static_cast<double>(leaf.across_lo[i]) - 1.0) * reach->grid_step[i];
        box_hi[i] = reach->grid_origin[i] +
                    (static_cast<double>(leaf.across_hi[i]) + 1.0) * reach->grid_step[i];
    }
    box_lo[kAlong] = static_cast<double>(group.lo[kAlong]);
    box_hi[kAlong] = static_cast<double>(group.lo[kAlong]) +
                     (static_cast<double>(leafAlong(leaf)) + 1.0) * alongStep(group);
    double widen = 0.0;
    double distance = 0.0;
    return boxMayOcclude(box_lo, box_hi, reach->turned, shadowLeafPerDistance(leaf.per_distance),
                         static_cast<double>(group.reach), runs.magnitude, delta, behind, &widen,
                         &distance);
}

}  // namespace triangle_major
}  // namespace mellarin
