/*
 * Places a camera so that the referenced part of a mesh fits the picture, and derives a light
 * direction from that camera. A view name can first be turned into angles; frameCamera then walks
 * the vertices twice, once for the bounding box and once for the radius around its centre, and
 * moves the eye back until that sphere fits. defaultLightDirection needs the finished eye, target
 * and up. Degenerate input such as an empty mesh or a single point falls back to fixed values.
 */
#include "meshprep/framing.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace mellarin {
namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * (kPi / 180.0);
}

// Position of vertex k as the library sees it: past the end is the origin.
void vertexAt(const float* positions, size_t position_count, uint64_t k, double out[3]) {
    // position_count counts floats, not vertices: 8 floats hold 2 vertices and the last two floats
    // are ignored.
    if (positions != nullptr && k < position_count / 3) {
        for (size_t i = 0; i < 3; ++i) out[i] = static_cast<double>(positions[3 * k + i]);
    } else {
        out[0] = out[1] = out[2] = 0.0;
    }
}

// Calls visit(p) for every referenced position once, in the order of first reference (a
// position referenced again changes neither a bound nor the largest distance). An index past
// the end stands for the origin.
template <typename Visit>
void forEachReferenced(const float* positions, size_t position_count, const uint32_t* indices,
                       size_t index_count, Visit visit) {
    double p[3];
    const size_t vertex_count = positions != nullptr ? position_count / 3 : 0;
    if (indices == nullptr || index_count == 0) {
        for (size_t k = 0; k < position_count / 3; ++k) {
            vertexAt(positions, position_count, k, p);
            visit(p);
        }
        return;
    }
    // An incomplete last triangle is dropped, so 7 indices are treated as 6.
    const size_t used = index_count - index_count % 3;
    std::vector<uint8_t> seen(vertex_count + 1, 0);  // the last one: the origin
    for (size_t i = 0; i < used; ++i) {
        // Indices past the end share the extra last slot, so together they visit the origin once.
        const size_t k = indices[i] < vertex_count ? indices[i] : vertex_count;
        if (seen[k]) continue;
        seen[k] = 1;
        vertexAt(positions, position_count, k, p);
        visit(p);
    }
}

}  // namespace

// The match is exact and case-sensitive; for an unknown name *out is left as it was.
bool viewAnglesFromName(const std::string& name, ViewAngles* out) {
    struct Named {
        const char* name;
        double az, el;
    };
    static const Named kViews[] = {{"front", 0, 0},  {"back", 180, 0}, {"right", 90, 0},
                                   {"left", -90, 0}, {"top", 0, 90},   {"bottom", 0, -90},
                                   {"iso", 45, 30}};
    for (const Named& v : kViews) {
        if (name == v.name) {
            out->azimuth_deg = v.az;
            out->elevation_deg = v.el;
            return true;
        }
    }
    return false;
}

FramedCamera frameCamera(const float* positions, size_t position_count, const uint32_t* indices,
                         size_t index_count, ViewAngles view, int width, int height,
                         double fov_deg) {
    double lo[3] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    // The box starts inside out, so the first point sets both bounds. A NaN coordinate fails both
    // comparisons and leaves them alone.
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    bool any = false;
    forEachReferenced(positions, position_count, indices, index_count, [&](const double* p) {
        any = true;
        for (int i = 0; i < 3; ++i) {
            if (p[i] < lo[i]) lo[i] = p[i];
            if (p[i] > hi[i]) hi[i] = p[i];
        }
    });
    double c[3] = {0, 0, 0};
    if (any) {
        for (int i = 0; i < 3; ++i) c[i] = (lo[i] + hi[i]) / 2.0;
    }

    double radius = 0.0;
    forEachReferenced(positions, position_count, indices, index_count, [&](const double* p) {
        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A NaN distance is taken over on purpose: later finite distances cannot replace it, since
        // comparing with NaN is false, and the check after the loop then catches it.
        if (r > radius || std::isnan(r)) radius = r;
    });
    // A single point has radius 0, which would put the eye on the target.
    if (!(radius > 0.0) || !std::isfinite(radius)) radius = 1.0;

    const double az = radians(view.azimuth_deg);
    const double el = radians(view.elevation_deg);
    // Unit vector from the target to the eye: azimuth 0 looks from +z, azimuth 90 from +x, and
    // elevation 90 from +y.
    const double d[3] = {std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};

    FramedCamera cam;
    cam.up[0] = 0.0;
    cam.up[1] = 1.0;
    cam.up[2] = 0.0;
    // Near the poles the y axis is almost parallel to the viewing direction and no longer fixes
    // the roll, so z takes over: -z is up from above, +z from below.
    if (std::fabs(view.elevation_deg) > 89.0) {
        cam.up[1] = 0.0;
        cam.up[2] = view.elevation_deg > 0 ? -1.0 : 1.0;
    }

    const double w = width > 0 ? width : 1;
    const double h = height > 0 ? height : 1;
    const double half_v = radians(fov_deg) / 2.0;
    // fov_deg is the vertical angle, and the narrower of the two half angles decides. With 90
    // degrees at 400 x 800 the horizontal half is atan(0.5), about 26.6 degrees, so that one is
    // used instead of 45.
    const double half = std::fmin(half_v, std::atan(std::tan(half_v) * w / h));
    // A sphere touches the edges of the view at radius / sin(half), and the factor adds a tenth as
    // margin. Radius 1 with a half angle of 30 degrees gives 2.2.
    const double distance = radius * 1.1 / std::sin(half);

    for (int i = 0; i < 3; ++i) {
        cam.target[i] = c[i];
        cam.eye[i] = c[i] + distance * d[i];
    }
    cam.fov_deg = fov_deg;
    return cam;
}

void defaultLightDirection(const FramedCamera& camera, double out[3]) {
    // Camera basis in double: towards the eye, right and up as the library builds them.
    double back[3], len = 0.0;
    for (int i = 0; i < 3; ++i) {
        back[i] = camera.eye[i] - camera.target[i];
        len += back[i] * back[i];
    }
    len = std::sqrt(len);
    if (!(len > 0.0) || !std::isfinite(len)) {
        back[0] = 0.0, back[1] = 0.0, back[2] = 1.0;
    } else {
        for (double& v : back) v /= len;
    }
    const double* u = camera.up;
    // right = forward x up = up x back
    double right[3] = {u[1] * back[2] - u[2] * back[1], u[2] * back[0] - u[0] * back[2],
                       u[0] * back[1] - u[1] * back[0]};
    double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    // The cross product vanishes when up is parallel to the viewing direction, and dividing by its
    // length would give no usable axis.
    if (!(rl > 1e-12) || !std::isfinite(rl)) {
        right[0] = 1.0, right[1] = 0.0, right[2] = 0.0;
        rl = 1.0;
    }
    for (double& v : right) v /= rl;
    // camera up = back x right
    const double cup[3] = {back[1] * right[2] - back[2] * right[1],
                           back[2] * right[0] - back[0] * right[2],
                           back[0] * right[1] - back[1] * right[0]};
    double l[3], ll = 0.0;
    for (int i = 0; i < 3; ++i) {
        // The light comes from the viewer's side, raised and shifted to the right. For the front
        // view the sum is (0.45, 0.9, 1), which normalizes to about (0.317, 0.634, 0.705).
        l[i] = back[i] + 0.9 * cup[i] + 0.45 * right[i];
        ll += l[i] * l[i];
    }
    ll = std::sqrt(ll);
    for (int i = 0; i < 3; ++i) out[i] = l[i] / ll;
}

}  // namespace mellarin
