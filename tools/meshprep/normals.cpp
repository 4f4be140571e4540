#include "meshprep/normals.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "meshprep/position_weld.h"

namespace mellarin {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Around a position shared by more faces than this the crease test (quadratic in the number
// of faces) gives way to the face's own normal; real meshes stay far below it.
constexpr size_t kMaxFan = 512;

struct D3 {
    double x, y, z;
};

D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(D3 a) {
    return std::sqrt(dot(a, a));
}

D3 position(const ImportedMesh& m, uint32_t v) {
    return {double(m.positions[3 * size_t(v)]), double(m.positions[3 * size_t(v) + 1]),
            double(m.positions[3 * size_t(v) + 2])};
}

bool usableNormal(const ImportedMesh& m, uint32_t v) {
    const float* n = &m.normals[3 * size_t(v)];
    return n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f;
}

}  // namespace

bool normalModeFromName(const std::string& name, NormalMode* out) {
    if (name == "auto")
        *out = NormalMode::kAuto;
    else if (name == "file")
        *out = NormalMode::kFile;
    else if (name == "smooth")
        *out = NormalMode::kSmooth;
    else if (name == "flat")
        *out = NormalMode::kFlat;
    else
        return false;
    return true;
}

bool assignNormals(ImportedMesh* mesh, NormalMode mode, double crease_deg, std::string* error) {
    ImportedMesh& m = *mesh;
    const size_t vertex_count = m.vertexCount();
    const size_t triangle_count = m.triangleCount();
    if (m.normals.size() != m.positions.size()) m.normals.assign(m.positions.size(), 0.0f);

    const bool use_file = mode == NormalMode::kAuto || mode == NormalMode::kFile;
    if (mode == NormalMode::kFile && !m.has_file_normals) {
        if (error != nullptr) *error = "the file has no normals (try --normals auto)";
        return false;
    }
    if (use_file) {
        bool all = true;
        for (size_t v = 0; v < vertex_count && all; ++v) all = usableNormal(m, uint32_t(v));
        if (all) return true;
    }

    // Face normals: the cross product's length is twice the area, its direction the facing.
    std::vector<D3> face(triangle_count);
    std::vector<D3> unit(triangle_count);
    for (size_t t = 0; t < triangle_count; ++t) {
        const D3 a = position(m, m.indices[3 * t]);
        const D3 b = position(m, m.indices[3 * t + 1]);
        const D3 c = position(m, m.indices[3 * t + 2]);
        face[t] = cross(b - a, c - a);
        const double len = length(face[t]);
        unit[t] = (len > 0.0 && std::isfinite(len))
                      ? D3{face[t].x / len, face[t].y / len, face[t].z / len}
                      : D3{0, 0, 0};
    }

    // Faces around each position, in triangle order so that sums are reproducible, laid out
    // flat (an offset per position into one array) so that millions of vertices stay cheap.
    size_t position_count = 0;
    const std::vector<uint32_t> position_id =
        weldPositions(m.positions.data(), vertex_count, &position_count);
    std::vector<uint32_t> fan_start(position_count + 1, 0);
    std::vector<uint32_t> last_face(position_count, UINT32_MAX);
    for (size_t i = 0; i < 3 * triangle_count; ++i) {
        const uint32_t g = position_id[m.indices[i]];
        if (last_face[g] != uint32_t(i / 3)) {
            last_face[g] = uint32_t(i / 3);
            ++fan_start[g + 1];
        }
    }
    for (size_t g = 0; g < position_count; ++g) fan_start[g + 1] += fan_start[g];
    std::vector<uint32_t> fan_faces(fan_start[position_count]);
    std::vector<uint32_t> fill(fan_start.begin(), fan_start.end() - 1);
    last_face.assign(position_count, UINT32_MAX);
    for (size_t i = 0; i < 3 * triangle_count; ++i) {
        const uint32_t g = position_id[m.indices[i]];
        if (last_face[g] != uint32_t(i / 3)) {
            last_face[g] = uint32_t(i / 3);
            fan_faces[fill[g]++] = uint32_t(i / 3);
        }
    }
    fill = std::vector<uint32_t>();
    last_face = std::vector<uint32_t>();

    const double cos_crease = mode == NormalMode::kSmooth ? -2.0
                              : mode == NormalMode::kFlat ? 2.0
                                                          : std::cos(crease_deg * kPi / 180.0);

    ImportedMesh out;
    out.has_file_normals = m.has_file_normals;
    out.indices.reserve(m.indices.size());
    out.positions.reserve(m.positions.size());
    out.normals.reserve(m.positions.size());
    out.colors.reserve(m.positions.size());
    out.has_color.reserve(vertex_count);
    // Output vertices are merged again by all their bits, in first-seen order.
    FlatKeyTable merged(10, vertex_count);
    for (size_t i = 0; i < 3 * triangle_count; ++i) {
        const uint32_t v = m.indices[i];
        const size_t t = i / 3;
        float n[3];
        if (use_file && usableNormal(m, v)) {
            std::memcpy(n, &m.normals[3 * size_t(v)], sizeof n);
        } else {
            D3 sum = face[t];
            const uint32_t g = position_id[v];
            const uint32_t* fan = &fan_faces[fan_start[g]];
            const size_t fan_size = fan_start[g + 1] - fan_start[g];
            const bool degenerate = unit[t].x == 0 && unit[t].y == 0 && unit[t].z == 0;
            if (fan_size <= kMaxFan || degenerate) {
                sum = {0, 0, 0};
                for (size_t f = 0; f < fan_size; ++f) {
                    const uint32_t other = fan[f];
                    if (degenerate || other == t || dot(unit[t], unit[other]) >= cos_crease) {
                        sum = sum + face[other];
                    }
                }
            }
            double len = length(sum);
            if (!(len > 0.0) || !std::isfinite(len)) {
                sum = unit[t];
                len = length(sum);
            }
            if (len > 0.0 && std::isfinite(len)) {
                n[0] = float(sum.x / len);
                n[1] = float(sum.y / len);
                n[2] = float(sum.z / len);
            } else {
                // A triangle without area is never hit; any unit normal will do.
                n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
            }
        }
        uint32_t key[10];
        std::memcpy(&key[0], &m.positions[3 * size_t(v)], 12);
        std::memcpy(&key[3], n, 12);
        std::memcpy(&key[6], &m.colors[3 * size_t(v)], 12);
        key[9] = m.has_color[v];
        bool inserted = false;
        const uint32_t id = merged.idOf(key, &inserted);
        if (inserted) {
            out.positions.insert(out.positions.end(), &m.positions[3 * size_t(v)],
                                 &m.positions[3 * size_t(v)] + 3);
            out.normals.insert(out.normals.end(), n, n + 3);
            out.colors.insert(out.colors.end(), &m.colors[3 * size_t(v)],
                              &m.colors[3 * size_t(v)] + 3);
            out.has_color.push_back(m.has_color[v]);
        }
        out.indices.push_back(id);
    }
    *mesh = std::move(out);
    return true;
}

}  // namespace mellarin
