#include "meshprep/up_axis_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace mellarin {
namespace {

// The band above the lowest point that counts as touching the table, as a share of the
// model's height along the axis: enough to take in the soles of a few feet or a flat base,
// little enough that a curved side touches in a small patch only.
constexpr double kContactBand = 0.02;
// A footprint counts as standing only when it is at least this big (share of the square of
// the largest extent), and overrules the convention only when this many times bigger: the
// convention gives way only where its pose is clearly wrong. In the labelled set, the
// conventions that are wrong stand on a speck and the right side on far more (Wuson on its
// side 0.0023 against 0.0871 on its feet, the spider 0.0034 against 0.2366, E-AT-AT 0.0009
// against 0.2252, BCN_Epileptic.zgl 0.0009 against 0.0247: 27 times and more), while figures
// made the right way up stand on little but have no side that stands much better (MD2 sydney
// 0.0075, faerie 0.0046, HUMAN.blend 0.0058). X/BCN_Epileptic.X lies on its back at 0.0195,
// against 0.0224 standing: not clearly better, so the convention stays (a labelled miss).
constexpr double kMinFootprint = 0.02;
constexpr double kClearlyBetter = 3.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct P2 {
    double x, y;
};

double crossZ(P2 o, P2 a, P2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull, counter-clockwise, by the monotone chain.
std::vector<P2> convexHull(std::vector<P2> p) {
    std::sort(p.begin(), p.end(),
              [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](P2 a, P2 b) { return a.x == b.x && a.y == b.y; }),
            p.end());
    if (p.size() < 3) return p;
    std::vector<P2> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && crossZ(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && crossZ(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    hull.resize(k - 1);
    return hull;
}

// Height along `up` and the two coordinates across it.
void split(UpAxis up, const float* v, double* height, P2* across) {
    const double x = double(v[0]), y = double(v[1]), z = double(v[2]);
    switch (up) {
        case UpAxis::kPosX:
            *height = x, *across = {y, z};
            break;
        case UpAxis::kNegX:
            *height = -x, *across = {y, z};
            break;
        case UpAxis::kPosZ:
            *height = z, *across = {x, y};
            break;
        case UpAxis::kNegZ:
            *height = -z, *across = {x, y};
            break;
        case UpAxis::kNegY:
            *height = -y, *across = {x, z};
            break;
        case UpAxis::kPosY:
        case UpAxis::kAuto:
            *height = y, *across = {x, z};
            break;
    }
}

UpAxis opposite(UpAxis axis) {
    switch (axis) {
        case UpAxis::kPosX:
            return UpAxis::kNegX;
        case UpAxis::kNegX:
            return UpAxis::kPosX;
        case UpAxis::kPosY:
            return UpAxis::kNegY;
        case UpAxis::kNegY:
            return UpAxis::kPosY;
        case UpAxis::kPosZ:
            return UpAxis::kNegZ;
        case UpAxis::kNegZ:
            return UpAxis::kPosZ;
        case UpAxis::kAuto:
            break;
    }
    return UpAxis::kAuto;
}

bool usesRestingTest(const std::string& ext) {
    return ext == "stl" || ext == "obj" || ext == "ply" || ext == "off" || ext == "x" ||
           ext == "ac" || ext == "dxf" || ext == "q3o" || ext == "q3s" || ext == "zgl" ||
           ext == "xgl";
}

// What the resting test needs of the mesh for any axis, from one pass over its triangles:
// the bounds of the corners, the area-weighted centre of the surface and which vertices the
// triangles use. A choice among six axes then costs one pass, not six.
struct SurfaceSurvey {
    double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    double weighted_centre[3] = {0, 0, 0};  // sums of area times centroid
    double total_area = 0.0;
    std::vector<uint8_t> used;  // per vertex
};

SurfaceSurvey surveySurface(const ImportedMesh& m) {
    SurfaceSurvey s;
    const size_t triangle_count = m.triangleCount();
    s.used.assign(m.vertexCount(), 0);
    for (size_t t = 0; t < triangle_count; ++t) {
        double corner[3][3];
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t index = m.indices[3 * t + j];
            s.used[index] = 1;
            const float* v = &m.positions[3 * size_t(index)];
            for (size_t i = 0; i < 3; ++i) {
                corner[j][i] = double(v[i]);
                // Comparisons rather than fmin and fmax: the same bounds (a NaN is passed
                // over), without a call per coordinate.
                if (corner[j][i] < s.lo[i]) s.lo[i] = corner[j][i];
                if (corner[j][i] > s.hi[i]) s.hi[i] = corner[j][i];
            }
        }
        const double u[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                             corner[1][2] - corner[0][2]};
        const double w[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1],
                             corner[2][2] - corner[0][2]};
        const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        const double area = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (!std::isfinite(area)) continue;
        for (size_t i = 0; i < 3; ++i) {
            s.weighted_centre[i] += area * (corner[0][i] + corner[1][i] + corner[2][i]) / 3.0;
        }
        s.total_area += area;
    }
    return s;
}

// The axis of the height and the two across it, as split() takes them.
void axesOf(UpAxis up, size_t* height, size_t* across0, size_t* across1, bool* negated) {
    *negated = up == UpAxis::kNegX || up == UpAxis::kNegY || up == UpAxis::kNegZ;
    switch (up) {
        case UpAxis::kPosX:
        case UpAxis::kNegX:
            *height = 0, *across0 = 1, *across1 = 2;
            break;
        case UpAxis::kPosZ:
        case UpAxis::kNegZ:
            *height = 2, *across0 = 0, *across1 = 1;
            break;
        case UpAxis::kPosY:
        case UpAxis::kNegY:
        case UpAxis::kAuto:
            *height = 1, *across0 = 0, *across1 = 2;
            break;
    }
}

RestingPose restingPose(const ImportedMesh& m, const SurfaceSurvey& s, UpAxis up) {
    RestingPose pose;
    if (m.triangleCount() == 0) return pose;
    size_t k = 1, a0 = 0, a1 = 2;
    bool negated = false;
    axesOf(up, &k, &a0, &a1, &negated);
    const double lowest = negated ? -s.hi[k] : s.lo[k];
    const double highest = negated ? -s.lo[k] : s.hi[k];
    const double extent =
        std::fmax(s.hi[0] - s.lo[0], std::fmax(s.hi[1] - s.lo[1], s.hi[2] - s.lo[2]));
    if (!(s.total_area > 0.0) || !(extent > 0.0) || !std::isfinite(extent)) return pose;
    const P2 middle = {s.weighted_centre[a0] / s.total_area, s.weighted_centre[a1] / s.total_area};

    // Each used vertex once: the hull is that of the points, however often they repeat.
    const double band = lowest + kContactBand * (highest - lowest);
    std::vector<P2> contact;
    for (size_t v = 0; v < s.used.size(); ++v) {
        if (!s.used[v]) continue;
        double h = 0.0;
        P2 a = {0, 0};
        split(up, &m.positions[3 * v], &h, &a);
        if (h <= band) contact.push_back(a);
    }
    const std::vector<P2> hull = convexHull(std::move(contact));
    if (hull.size() < 3) return pose;
    double twice_area = 0.0;
    bool inside = true;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P2 p = hull[i], q = hull[(i + 1) % hull.size()];
        twice_area += p.x * q.y - q.x * p.y;
        inside = inside && crossZ(p, q, middle) >= 0.0;
    }
    pose.footprint = twice_area / 2.0 / (extent * extent);
    pose.stands = inside && pose.footprint >= kMinFootprint;
    return pose;
}

}  // namespace

RestingPose restingPose(const ImportedMesh& m, UpAxis up) {
    return restingPose(m, surveySurface(m), up);
}

UpAxis conventionalUpAxis(const std::string& ext) {
    // Not 3ds: its reader turns the scene from the format's z up to y up itself (the root
    // node's transform), as it does for ASE, MD2, MD5, IQM and DXF.
    static const char* const kZUp[] = {"stl", "3mf", "amf", "cob", "blend", "smd"};
    for (const char* z : kZUp) {
        if (ext == z) return UpAxis::kPosZ;
    }
    return UpAxis::kPosY;
}

UpAxis chooseUpAxis(UpAxis requested, const std::string& ext, const std::optional<UpAxis>& declared,
                    const ImportedMesh& mesh) {
    if (requested != UpAxis::kAuto) return requested;
    if (declared && *declared != UpAxis::kAuto) return *declared;
    const UpAxis convention = conventionalUpAxis(ext);
    if (!usesRestingTest(ext)) return convention;
    const SurfaceSurvey survey = surveySurface(mesh);
    const RestingPose usual = restingPose(mesh, survey, convention);
    if (usual.stands) return convention;
    UpAxis best = convention;
    double best_footprint = 0.0;
    static const UpAxis kAxes[] = {UpAxis::kPosY, UpAxis::kPosZ, UpAxis::kNegZ,
                                   UpAxis::kNegY, UpAxis::kPosX, UpAxis::kNegX};
    for (UpAxis axis : kAxes) {
        // The resting test turns a model onto its side, never upside down. Files made on
        // their side are common (a z-up model in a y-up format); upside down they are not, and
        // the upside-down pose wins the test only where the top is flatter than the underside
        // (a vehicle as OBJ, whose wheels touch unevenly, landed on its roof). None of the
        // labelled models whose convention fails is upside down; the vehicles made y-up OBJ
        // in tests/up_axis/labels.tsv are what this keeps the right way up.
        if (axis == opposite(convention)) continue;
        const RestingPose pose = restingPose(mesh, survey, axis);
        if (pose.stands && pose.footprint > best_footprint) {
            best = axis;
            best_footprint = pose.footprint;
        }
    }
    return best_footprint >= kClearlyBetter * usual.footprint ? best : convention;
}

}  // namespace mellarin
