#include "meshprep/primitive_expansion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mellarin {
namespace {

// Eight faces of an octahedron, and below, three sides of two triangles each for a prism, whose
// ends stay open. The limit check and the index reservation rely on both numbers matching what
// octahedron() and prism() append.
constexpr uint64_t kTrianglesPerPoint = 8;
constexpr uint64_t kTrianglesPerSegment = 6;

struct V3 {
    double x, y, z;
};

V3 sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(V3 a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
V3 scale(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}

V3 vertexAt(const LoosePrimitives& loose, uint32_t v) {
    const float* p = &loose.positions[3 * size_t(v)];
    return {double(p[0]), double(p[1]), double(p[2])};
}

// Appends a vertex at centre + offset, with the unit normal along offset (the solids shade
// like the ball or the tube they stand for) and the colour of loose vertex `from`.
uint32_t emit(ImportedMesh* out, V3 centre, V3 offset, const LoosePrimitives& loose,
              uint32_t from) {
    // Taken before anything is appended, so it is the number of the vertex about to be added.
    const uint32_t index = static_cast<uint32_t>(out->vertexCount());
    out->positions.push_back(static_cast<float>(centre.x + offset.x));
    out->positions.push_back(static_cast<float>(centre.y + offset.y));
    out->positions.push_back(static_cast<float>(centre.z + offset.z));
    // The offset must not be zero, as it is divided by its length; callers pass offsets of a
    // positive radius.
    const double len = length(offset);
    out->normals.push_back(static_cast<float>(offset.x / len));
    out->normals.push_back(static_cast<float>(offset.y / len));
    out->normals.push_back(static_cast<float>(offset.z / len));
    // Copied even for a vertex without colour, whose three zeros keep the array at three floats
    // per vertex; has_color tells the two apart.
    out->colors.insert(out->colors.end(), &loose.colors[3 * size_t(from)],
                       &loose.colors[3 * size_t(from)] + 3);
    out->has_color.push_back(loose.has_color[from]);
    return index;
}

void triangle(ImportedMesh* out, uint32_t a, uint32_t b, uint32_t c) {
    out->indices.push_back(a);
    out->indices.push_back(b);
    out->indices.push_back(c);
}

void octahedron(ImportedMesh* out, V3 c, double r, const LoosePrimitives& loose, uint32_t from) {
    uint32_t axis[3][2];  // [x, y, z][+, -]
    axis[0][0] = emit(out, c, {r, 0, 0}, loose, from);
    axis[0][1] = emit(out, c, {-r, 0, 0}, loose, from);
    axis[1][0] = emit(out, c, {0, r, 0}, loose, from);
    axis[1][1] = emit(out, c, {0, -r, 0}, loose, from);
    axis[2][0] = emit(out, c, {0, 0, r}, loose, from);
    axis[2][1] = emit(out, c, {0, 0, -r}, loose, from);
    for (int octant = 0; octant < 8; ++octant) {
        // A set bit picks the negative end of its axis. Octant 5 (binary 101) is the face -x, +y,
        // -z: two mirrored axes cancel out, so it keeps the unflipped order.
        const int sx = octant & 1, sy = (octant >> 1) & 1, sz = (octant >> 2) & 1;
        // (+x, +y, +z) winds outwards; each mirrored axis flips the winding.
        if ((sx + sy + sz) % 2 == 0) {
            triangle(out, axis[0][sx], axis[1][sy], axis[2][sz]);
        } else {
            triangle(out, axis[0][sx], axis[2][sz], axis[1][sy]);
        }
    }
}

void prism(ImportedMesh* out, V3 a, V3 b, double r, const LoosePrimitives& loose, uint32_t from_a,
           uint32_t from_b) {
    const V3 d = sub(b, a);
    const double len = length(d);
    if (!(len > 0.0)) return;
    const V3 dir = scale(d, 1.0 / len);
    // Any direction not along the segment gives the cross-section's frame.
    const V3 helper =
        std::fabs(dir.x) < 0.6 ? V3{1, 0, 0} : (std::fabs(dir.y) < 0.6 ? V3{0, 1, 0} : V3{0, 0, 1});
    const V3 u0 = cross(dir, helper);
    const V3 u = scale(u0, 1.0 / length(u0));
    const V3 v = cross(dir, u);
    // The cosine and sine of 0, 120 and 240 degrees (of 2.0943951023931957 * k, as glibc gives
    // them): written out, because C libraries differ in their last bit here (wasi-libc's sine
    // of 120 degrees is one ulp above glibc's), and the WebAssembly module makes these solids
    // too.
    static const double kRingCos[3] = {1.0, -0x1.0000000000002p-1, -0x1.ffffffffffff9p-2};
    static const double kRingSin[3] = {0.0, 0x1.bb67ae8584ca9p-1, -0x1.bb67ae8584cacp-1};
    uint32_t ring[2][3];
    for (int k = 0; k < 3; ++k) {
        const double c = kRingCos[k], s = kRingSin[k];  // 120 degrees apart
        const V3 offset = {r * (c * u.x + s * v.x), r * (c * u.y + s * v.y),
                           r * (c * u.z + s * v.z)};
        ring[0][k] = emit(out, a, offset, loose, from_a);
        ring[1][k] = emit(out, b, offset, loose, from_b);
    }
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        triangle(out, ring[0][k], ring[0][next], ring[1][next]);
        triangle(out, ring[0][k], ring[1][next], ring[1][k]);
    }
}

// Whether every corner of a solid of radius r around c stays a finite float.
bool fitsFloat(V3 c, double r) {
    constexpr double kMax = 3.4e38;
    return std::fabs(c.x) + r < kMax && std::fabs(c.y) + r < kMax && std::fabs(c.z) + r < kMax;
}

// The typical distance from a point to its nearest other point: the median over up to 2048
// points spread through the cloud. The points are sorted along x once and each sample looks
// outwards from its place in that order until the x gap alone exceeds the best distance, or
// after 4096 candidates (then the nearest found so far stands): O(n log n) for the sort and
// bounded work per sample, whatever the cloud's shape. Coincident points are passed over; 0
// when no two points differ.
double typicalSpacing(const LoosePrimitives& loose) {
    const size_t n = loose.points.size();
    if (n < 2) return 0.0;
    std::vector<V3> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = vertexAt(loose, loose.points[i]);
    std::sort(p.begin(), p.end(), [](const V3& a, const V3& b) { return a.x < b.x; });
    constexpr size_t kSamples = 2048, kCandidates = 4096;
    const size_t step = std::max<size_t>(1, n / kSamples);
    std::vector<double> nearest;
    for (size_t i = 0; i < n; i += step) {
        double best = HUGE_VAL;
        size_t looked = 0;
        for (int direction : {-1, 1}) {
            for (size_t k = 1; looked < kCandidates; ++k, ++looked) {
                if (direction < 0 ? k > i : i + k >= n) break;
                const V3& q = p[direction < 0 ? i - k : i + k];
                const double dx = q.x - p[i].x;
                if (dx * dx >= best * best) break;
                const double d = length(sub(q, p[i]));
                if (d > 0.0 && d < best) best = d;
            }
        }
        if (std::isfinite(best)) nearest.push_back(best);
    }
    if (nearest.empty()) return 0.0;
    std::nth_element(nearest.begin(), nearest.begin() + long(nearest.size() / 2), nearest.end());
    return nearest[nearest.size() / 2];
}

}  // namespace

void LoosePrimitives::addVertex(const float p[3], const float* rgb) {
    positions.insert(positions.end(), p, p + 3);
    if (rgb != nullptr) {
        colors.insert(colors.end(), rgb, rgb + 3);
    } else {
        // Placeholder zeros, so that 3 * index still finds the colour of every later vertex.
        colors.insert(colors.end(), 3, 0.0f);
    }
    has_color.push_back(rgb != nullptr ? 1 : 0);
}

// Ten points and two segments count 80 + 12 = 92. A segment of zero length is counted although
// prism() skips it, so this can exceed what is really made.
uint64_t LoosePrimitives::triangleCount() const {
    return kTrianglesPerPoint * points.size() + kTrianglesPerSegment * (segments.size() / 2);
}

bool expandPrimitives(const LoosePrimitives& loose, uint64_t max_triangles, ImportedMesh* out,
                      std::string* error) {
    if (loose.triangleCount() > max_triangles) {
        if (error != nullptr) {
            *error = "the model's points and lines make more than " +
                     std::to_string(max_triangles) + " triangles (see --max-triangles)";
        }
        return false;
    }
    // The size of what is drawn: the box of the vertices the primitives use.
    V3 lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    auto extend = [&](uint32_t index) {
        const V3 p = vertexAt(loose, index);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    };
    for (uint32_t index : loose.points) extend(index);
    for (uint32_t index : loose.segments) extend(index);
    double diagonal = length(sub(hi, lo));
    if (!(diagonal > 0.0) || !std::isfinite(diagonal)) diagonal = 1.0;  // a single spot
    // A radius of about the distance to the next point closes the gaps of a scan and leaves
    // a sparse cloud as dots, between a thousandth of the model's size (about a pixel of a picture
    // it fills) and a fiftieth. The spacing is measured,
    // not taken from the box: a few stray points far out (or a file read wrong, PLY/pond.0.ply)
    // make the box huge, and a radius from it turned the cloud into one grey square.
    const double spacing = typicalSpacing(loose);
    const double count = static_cast<double>(std::max<size_t>(loose.points.size(), 1));
    const double point_radius =
        std::clamp(spacing > 0.0 ? 0.75 * spacing : 0.5 * diagonal / std::sqrt(count),
                   1e-3 * diagonal, 0.02 * diagonal);
    const double line_radius = 0.004 * diagonal;
    out->positions.reserve(out->positions.size() + 18 * loose.points.size());
    out->indices.reserve(out->indices.size() + 3 * size_t(loose.triangleCount()));
    for (uint32_t index : loose.points) {
        // A point at the edge of the float range would get corners at infinity, and a
        // triangle there covers the whole picture.
        const V3 c = vertexAt(loose, index);
        if (!fitsFloat(c, point_radius)) continue;
        octahedron(out, c, point_radius, loose, index);
    }
    for (size_t s = 0; s + 1 < loose.segments.size(); s += 2) {
        const uint32_t a = loose.segments[s], b = loose.segments[s + 1];
        if (!fitsFloat(vertexAt(loose, a), line_radius) ||
            !fitsFloat(vertexAt(loose, b), line_radius)) {
            continue;
        }
        prism(out, vertexAt(loose, a), vertexAt(loose, b), line_radius, loose, a, b);
    }
    out->from_points_or_lines = true;
    out->has_file_normals = out->vertexCount() > 0;
    return true;
}

}  // namespace mellarin
