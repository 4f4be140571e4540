#include "meshprep/normals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "meshprep/parallel_for.h"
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

// An output vertex is the input vertex's position, its normal at one corner and its colour,
// compared bit for bit.
constexpr size_t kKeyWords = 10;

// The corners around each position, in corner order, laid out flat: those of position g are
// corner[start[g]] up to corner[start[g + 1]].
struct CornerFans {
    std::vector<uint32_t> start;
    std::vector<uint32_t> corner;
};

// Each thread takes a range of positions and goes through all corners for those of its own,
// so every position's corners are written in corner order by one thread, into a range of
// the layout no other thread writes.
CornerFans cornerFans(const ImportedMesh& m, const PositionGroups& groups, unsigned threads) {
    CornerFans fans;
    fans.start.assign(groups.count + 1, 0);
    const size_t corner_count = m.indices.size();
    const uint32_t* index = m.indices.data();
    const uint32_t* group = groups.id.data();
    // Each range costs a pass over all corners: one per thread, and none below 16384.
    const size_t per_thread = threads > 1 ? groups.count / threads + 1 : groups.count;
    const size_t range = std::max<size_t>(16384, per_thread);
    parallelFor(groups.count, threads, range, [&](size_t begin, size_t end) {
        for (size_t c = 0; c < corner_count; ++c) {
            const size_t g = group[index[c]];
            if (g >= begin && g < end) ++fans.start[g + 1];
        }
    });
    for (size_t g = 0; g < groups.count; ++g) fans.start[g + 1] += fans.start[g];
    fans.corner.resize(corner_count);
    parallelFor(groups.count, threads, range, [&](size_t begin, size_t end) {
        std::vector<uint32_t> fill(fans.start.begin() + ptrdiff_t(begin),
                                   fans.start.begin() + ptrdiff_t(end));
        for (size_t c = 0; c < corner_count; ++c) {
            const size_t g = group[index[c]];
            if (g >= begin && g < end) fans.corner[fill[g - begin]++] = uint32_t(c);
        }
    });
    return fans;
}

// The normals at the corners around one position. Face normals and computed normals are only
// worked out when a corner needs one, so a file's own normals cost nothing here.
class FanNormals {
  public:
    FanNormals(const ImportedMesh& m, bool use_file, double cos_crease)
        : m_(m), use_file_(use_file), cos_crease_(cos_crease) {}

    // Takes the corners of one position; their triangles make the fan, each once, in order.
    void start(const uint32_t* corners, size_t count) {
        faces_.clear();
        for (size_t i = 0; i < count; ++i) {
            const uint32_t t = corners[i] / 3;
            if (faces_.empty() || faces_.back() != t) faces_.push_back(t);
        }
        geometry_ready_ = false;
        whole_ready_ = false;
        computed_.assign(faces_.size(), 0);
        normal_.resize(3 * faces_.size());
    }

    // The normal at corner c, whose triangle is the fan's face number `face`.
    void cornerNormal(uint32_t c, size_t face, float n[3]) {
        const uint32_t v = m_.indices[c];
        if (use_file_ && usableNormal(m_, v)) {
            std::memcpy(n, &m_.normals[3 * size_t(v)], 3 * sizeof(float));
            return;
        }
        if (!computed_[face]) computeNormal(face);
        std::memcpy(n, &normal_[3 * face], 3 * sizeof(float));
    }

  private:
    D3 wholeFan() {
        if (!whole_ready_) {
            whole_ = {0, 0, 0};
            for (const D3& f : face_) whole_ = whole_ + f;
            whole_ready_ = true;
        }
        return whole_;
    }

    // The cross product's length is twice the area, its direction the facing.
    void loadGeometry() {
        face_.resize(faces_.size());
        unit_.resize(faces_.size());
        for (size_t f = 0; f < faces_.size(); ++f) {
            const size_t t = faces_[f];
            const D3 a = position(m_, m_.indices[3 * t]);
            const D3 b = position(m_, m_.indices[3 * t + 1]);
            const D3 c = position(m_, m_.indices[3 * t + 2]);
            face_[f] = cross(b - a, c - a);
            const double len = length(face_[f]);
            unit_[f] = (len > 0.0 && std::isfinite(len))
                           ? D3{face_[f].x / len, face_[f].y / len, face_[f].z / len}
                           : D3{0, 0, 0};
        }
        geometry_ready_ = true;
    }

    // The sum of the fan's faces that meet this one within the crease angle (all of them
    // around a face without area), in fan order so that sums are reproducible. The sum of the
    // whole fan is worked out once per fan: a fan of many faces without area (a file of
    // triangles all at one point) costs one pass, not one per face.
    void computeNormal(size_t face) {
        if (!geometry_ready_) loadGeometry();
        const size_t fan_size = faces_.size();
        const D3 own = unit_[face];
        D3 sum = face_[face];
        const bool degenerate = own.x == 0 && own.y == 0 && own.z == 0;
        if (degenerate) {
            sum = wholeFan();
        } else if (fan_size <= kMaxFan) {
            sum = {0, 0, 0};
            for (size_t f = 0; f < fan_size; ++f) {
                if (f == face || dot(own, unit_[f]) >= cos_crease_) sum = sum + face_[f];
            }
        }
        double len = length(sum);
        if (!(len > 0.0) || !std::isfinite(len)) {
            sum = own;
            len = length(sum);
        }
        float* n = &normal_[3 * face];
        if (len > 0.0 && std::isfinite(len)) {
            n[0] = float(sum.x / len);
            n[1] = float(sum.y / len);
            n[2] = float(sum.z / len);
        } else {
            // A triangle without area is never hit; any unit normal will do.
            n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
        }
        computed_[face] = 1;
    }

    const ImportedMesh& m_;
    const bool use_file_;
    const double cos_crease_;
    std::vector<uint32_t> faces_;
    bool geometry_ready_ = false;
    bool whole_ready_ = false;
    D3 whole_{0, 0, 0};
    std::vector<D3> face_, unit_;
    std::vector<uint8_t> computed_;
    std::vector<float> normal_;
};

void outputKey(const ImportedMesh& m, uint32_t v, const float n[3], uint32_t key[kKeyWords]) {
    std::memcpy(&key[0], &m.positions[3 * size_t(v)], 12);
    std::memcpy(&key[3], n, 12);
    std::memcpy(&key[6], &m.colors[3 * size_t(v)], 12);
    key[9] = m.has_color[v];
}

struct FirstCorner {
    uint32_t corner;
    float normal[3];
};

// Around each position, the first corner of each distinct output vertex, for every corner;
// the first corners themselves, with their normals, are appended to *firsts in corner order.
// Corners of one position share their position's bits (but for the sign of a zero), so the
// output vertices can be told apart position by position.
void findFirstCorners(const ImportedMesh& m, const CornerFans& fans, FanNormals* normals,
                      size_t first_group, size_t end_group, uint32_t* first_corner,
                      std::vector<FirstCorner>* firsts) {
    std::vector<uint32_t> keys;
    std::vector<uint32_t> order;
    for (size_t g = first_group; g < end_group; ++g) {
        const uint32_t* corners = &fans.corner[fans.start[g]];
        const size_t count = fans.start[g + 1] - fans.start[g];
        normals->start(corners, count);
        keys.resize(kKeyWords * count);
        size_t face = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0 && corners[i] / 3 != corners[i - 1] / 3) ++face;
            float n[3];
            normals->cornerNormal(corners[i], face, n);
            outputKey(m, m.indices[corners[i]], n, &keys[kKeyWords * i]);
        }
        auto key = [&](size_t i) { return &keys[kKeyWords * i]; };
        auto same = [&](size_t i, size_t j) {
            return std::memcmp(key(i), key(j), kKeyWords * sizeof(uint32_t)) == 0;
        };
        constexpr size_t kFewCorners = 24;
        auto keep = [&](size_t i) {
            FirstCorner first;
            first.corner = corners[i];
            std::memcpy(first.normal, key(i) + 3, sizeof first.normal);
            firsts->push_back(first);
        };
        if (count <= kFewCorners) {
            for (size_t i = 0; i < count; ++i) {
                size_t j = 0;
                while (j < i && !same(i, j)) ++j;
                first_corner[corners[i]] = corners[j];
                if (j == i) keep(i);
            }
            continue;
        }
        // Many corners (a fan around a pole): sorted by key, each run's first is the earliest.
        order.resize(count);
        std::iota(order.begin(), order.end(), uint32_t(0));
        std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
            const int c = std::memcmp(key(i), key(j), kKeyWords * sizeof(uint32_t));
            return c != 0 ? c < 0 : i < j;
        });
        for (size_t r = 0; r < count;) {
            size_t e = r + 1;
            while (e < count && same(order[r], order[e])) ++e;
            for (size_t k = r; k < e; ++k) first_corner[corners[order[k]]] = corners[order[r]];
            r = e;
        }
        for (size_t i = 0; i < count; ++i) {
            if (first_corner[corners[i]] == corners[i]) keep(i);
        }
    }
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
    return assignNormals(mesh, mode, crease_deg, groupPositions(*mesh), 1, error);
}

bool assignNormals(ImportedMesh* mesh, NormalMode mode, double crease_deg,
                   const PositionGroups& groups, unsigned threads, std::string* error) {
    ImportedMesh& m = *mesh;
    const size_t vertex_count = m.vertexCount();
    const size_t corner_count = m.indices.size();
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
    const double cos_crease = mode == NormalMode::kSmooth ? -2.0
                              : mode == NormalMode::kFlat ? 2.0
                                                          : std::cos(crease_deg * kPi / 180.0);

    // Output vertices are the distinct (position, normal, colour) of the corners, numbered in
    // the order of the first corner that has each; found position by position, in parallel,
    // each task of positions keeping the first corners it found with their normals.
    const CornerFans fans = cornerFans(m, groups, threads);
    std::vector<uint32_t> index(corner_count);  // first the first corner, then the vertex
    constexpr size_t kGroupsPerTask = 4096;
    const size_t tasks = (groups.count + kGroupsPerTask - 1) / kGroupsPerTask;
    std::vector<std::vector<FirstCorner>> firsts(tasks);
    parallelFor(tasks, threads, 1, [&](size_t begin, size_t end) {
        FanNormals normals(m, use_file, cos_crease);
        for (size_t task = begin; task < end; ++task) {
            findFirstCorners(m, fans, &normals, task * kGroupsPerTask,
                             std::min(groups.count, (task + 1) * kGroupsPerTask), index.data(),
                             &firsts[task]);
        }
    });
    uint32_t output_count = 0;
    for (size_t c = 0; c < corner_count; ++c) {
        // A first corner precedes the others of its vertex, which take the number it got.
        index[c] = index[c] == c ? output_count++ : index[index[c]];
    }

    ImportedMesh out;
    out.has_file_normals = m.has_file_normals;
    // Room for the twins that faceTowardsCamera adds where faces seen from the front and from
    // behind meet, so that they do not move the arrays; unused room costs no memory.
    const size_t room = size_t(output_count) + size_t(output_count) / 8;
    out.positions.reserve(3 * room);
    out.normals.reserve(3 * room);
    out.colors.reserve(3 * room);
    out.has_color.reserve(room);
    out.positions.resize(3 * size_t(output_count));
    out.normals.resize(3 * size_t(output_count));
    out.colors.resize(3 * size_t(output_count));
    out.has_color.resize(output_count);
    parallelFor(tasks, threads, 1, [&](size_t begin, size_t end) {
        for (size_t task = begin; task < end; ++task) {
            for (const FirstCorner& first : firsts[task]) {
                const uint32_t v = m.indices[first.corner];
                const size_t o = index[first.corner];
                std::memcpy(&out.normals[3 * o], first.normal, sizeof first.normal);
                std::memcpy(&out.positions[3 * o], &m.positions[3 * size_t(v)], 3 * sizeof(float));
                std::memcpy(&out.colors[3 * o], &m.colors[3 * size_t(v)], 3 * sizeof(float));
                out.has_color[o] = m.has_color[v];
            }
        }
    });
    out.indices = std::move(index);
    *mesh = std::move(out);
    return true;
}

}  // namespace mellarin
