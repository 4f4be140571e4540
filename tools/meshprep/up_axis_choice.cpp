#include "meshprep/up_axis_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mellarin {
namespace {

// The band above the lowest point that counts as touching the table, as a share of the
// model's height along the axis: enough to take in the soles of a few feet or a flat base,
// little enough that a curved side touches in a small patch only.
constexpr double kContactBand = 0.02;
// A footprint counts as standing only when it is at least this big (share of the square of
// the largest extent), and overrules the convention only when this many times bigger.
constexpr double kMinFootprint = 0.02;
constexpr double kClearlyBetter = 3.0;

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

bool usesRestingTest(const std::string& ext) {
    return ext == "stl" || ext == "obj" || ext == "ply" || ext == "off" || ext == "x" ||
           ext == "ac" || ext == "dxf" || ext == "q3o" || ext == "q3s" || ext == "zgl" ||
           ext == "xgl";
}

}  // namespace

RestingPose restingPose(const ImportedMesh& m, UpAxis up) {
    RestingPose pose;
    const size_t triangle_count = m.triangleCount();
    if (triangle_count == 0) return pose;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lowest = kInf, highest = -kInf;
    double lo[3] = {kInf, kInf, kInf}, hi[3] = {-kInf, -kInf, -kInf};
    // Centre of the surface: triangle centroids weighted by area.
    double centre[2] = {0, 0}, total_area = 0;
    for (size_t t = 0; t < triangle_count; ++t) {
        double h[3] = {0, 0, 0};
        P2 a[3] = {{0, 0}, {0, 0}, {0, 0}};
        double corner[3][3];
        for (size_t j = 0; j < 3; ++j) {
            const float* v = &m.positions[3 * size_t(m.indices[3 * t + j])];
            split(up, v, &h[j], &a[j]);
            for (size_t i = 0; i < 3; ++i) {
                corner[j][i] = double(v[i]);
                lo[i] = std::fmin(lo[i], double(v[i]));
                hi[i] = std::fmax(hi[i], double(v[i]));
            }
            lowest = std::fmin(lowest, h[j]);
            highest = std::fmax(highest, h[j]);
        }
        const double u[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                             corner[1][2] - corner[0][2]};
        const double w[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1],
                             corner[2][2] - corner[0][2]};
        const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        const double area = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (!std::isfinite(area)) continue;
        centre[0] += area * (a[0].x + a[1].x + a[2].x) / 3.0;
        centre[1] += area * (a[0].y + a[1].y + a[2].y) / 3.0;
        total_area += area;
    }
    const double extent = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
    if (!(total_area > 0.0) || !(extent > 0.0) || !std::isfinite(extent)) return pose;
    const P2 middle = {centre[0] / total_area, centre[1] / total_area};

    const double band = lowest + kContactBand * (highest - lowest);
    std::vector<P2> contact;
    for (size_t i = 0; i < m.indices.size(); ++i) {
        double h = 0.0;
        P2 a = {0, 0};
        split(up, &m.positions[3 * size_t(m.indices[i])], &h, &a);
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

UpAxis conventionalUpAxis(const std::string& ext) {
    static const char* const kZUp[] = {"stl", "3mf", "amf", "3ds", "cob", "blend", "smd"};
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
    const RestingPose usual = restingPose(mesh, convention);
    if (usual.stands) return convention;
    UpAxis best = convention;
    double best_footprint = 0.0;
    static const UpAxis kAxes[] = {UpAxis::kPosY, UpAxis::kPosZ, UpAxis::kNegZ,
                                   UpAxis::kNegY, UpAxis::kPosX, UpAxis::kNegX};
    for (UpAxis axis : kAxes) {
        const RestingPose pose = restingPose(mesh, axis);
        if (pose.stands && pose.footprint > best_footprint) {
            best = axis;
            best_footprint = pose.footprint;
        }
    }
    return best_footprint >= kClearlyBetter * usual.footprint ? best : convention;
}

}  // namespace mellarin
