/*
 * Corrects which side of a triangle mesh counts as its front, working from the face vector that
 * the order of each triangle's corners gives. One pass makes vertex normals follow the winding,
 * one turns inside-out closed parts by swapping corners and negating normals, and one reverses
 * normals for triangles the eye sees from behind, splitting vertices where both sides are seen.
 * The camera pass judges by winding and leaves it alone, so its result is right only if normals
 * already agree with the winding. The passes edit the mesh in place.
 */
#include "meshprep/surface_orientation.h"

#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

#include "meshprep/parallel_for.h"
#include "meshprep/position_weld.h"

namespace mellarin {
namespace {

struct Corners {
    double a[3], b[3], c[3];
};

// The index is widened to size_t before the multiplication by 3, which could otherwise wrap in 32
// bits on a very large mesh.
Corners corners(const ImportedMesh& m, size_t t) {
    Corners k;
    for (size_t i = 0; i < 3; ++i) {
        k.a[i] = double(m.positions[3 * size_t(m.indices[3 * t]) + i]);
        k.b[i] = double(m.positions[3 * size_t(m.indices[3 * t + 1]) + i]);
        k.c[i] = double(m.positions[3 * size_t(m.indices[3 * t + 2]) + i]);
    }
    return k;
}

// Twice the area times the unit normal the winding gives.
void faceVector(const Corners& k, double out[3]) {
    // For a = (0,0,0), b = (1,0,0), c = (0,1,0) this gives (0,0,1): length 1 for an area of one
    // half. Swapping b and c gives (0,0,-1).
    const double u[3] = {k.b[0] - k.a[0], k.b[1] - k.a[1], k.b[2] - k.a[2]};
    const double v[3] = {k.c[0] - k.a[0], k.c[1] - k.a[1], k.c[2] - k.a[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

// Union-find lookup that shortens the path as it walks: in a chain 3 to 2 to 1 to 0, a lookup of 3
// makes 3 point at 1. It writes to parent even when merely asked a question, so it must not run on
// several threads at once.
uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

size_t orientNormalsToWinding(ImportedMesh* mesh) {
    ImportedMesh& m = *mesh;
    const size_t vertex_count = m.vertexCount();
    if (m.normals.size() != m.positions.size()) return 0;
    std::vector<double> agreement(vertex_count, 0.0);
    for (size_t t = 0; t < m.triangleCount(); ++t) {
        double f[3];
        faceVector(corners(m, t), f);
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t v = m.indices[3 * t + j];
            const float* n = &m.normals[3 * size_t(v)];
            // The face vector is not normalised, so a large triangle outweighs a small one at the
            // same vertex and a degenerate one adds nothing.
            agreement[v] += f[0] * double(n[0]) + f[1] * double(n[1]) + f[2] * double(n[2]);
        }
    }
    size_t reversed = 0;
    for (size_t v = 0; v < vertex_count; ++v) {
        // A vertex without triangles, or whose triangles cancel out, has a sum of zero and keeps
        // its normal.
        if (agreement[v] < 0.0) {
            for (size_t i = 0; i < 3; ++i) m.normals[3 * v + i] = -m.normals[3 * v + i];
            ++reversed;
        }
    }
    return reversed;
}

size_t turnClosedPartsOutwards(ImportedMesh* mesh) {
    return turnClosedPartsOutwards(mesh, groupPositions(*mesh));
}

// Works on position groups instead of vertices, so triangles that meet at a position still count
// as joined when their vertices differ in normal or colour. Roots are final after the first loop,
// and the per-part arrays below are indexed by root.
size_t turnClosedPartsOutwards(ImportedMesh* mesh, const PositionGroups& groups) {
    ImportedMesh& m = *mesh;
    const size_t triangle_count = m.triangleCount();
    const size_t position_count = groups.count;
    const std::vector<uint32_t>& id = groups.id;

    // Parts: positions joined by triangles.
    std::vector<uint32_t> parent(position_count);
    std::iota(parent.begin(), parent.end(), 0u);
    for (size_t i = 0; i < 3 * triangle_count; i += 3) {
        const uint32_t r0 = findRoot(parent, id[m.indices[i]]);
        const uint32_t r1 = findRoot(parent, id[m.indices[i + 1]]);
        const uint32_t r2 = findRoot(parent, id[m.indices[i + 2]]);
        // Repeated roots do no harm: if r2 equals r1, the second lookup arrives at r0, which is
        // then set to itself.
        parent[r1] = r0;
        parent[findRoot(parent, r2)] = r0;
    }
    std::vector<uint32_t> part_of_triangle(triangle_count);
    std::vector<double> volume(position_count, 0.0);
    bool any_negative = false;
    for (size_t t = 0; t < triangle_count; ++t) {
        const uint32_t part = findRoot(parent, id[m.indices[3 * t]]);
        part_of_triangle[t] = part;
        const Corners k = corners(m, t);
        double f[3];
        faceVector(k, f);
        // Six times the signed volume of the tetrahedron from the origin.
        volume[part] += k.a[0] * f[0] + k.a[1] * f[1] + k.a[2] * f[2];
    }
    for (size_t p = 0; p < position_count; ++p) any_negative = any_negative || volume[p] < 0.0;
    if (!any_negative) return 0;  // the usual case: nothing to check further

    // A part is closed when each undirected edge is used exactly twice, once each way; only
    // then is its volume independent of the origin and its sign meaningful.
    FlatKeyTable edges(2, 3 * triangle_count / 2);
    std::vector<uint8_t> uses;
    std::vector<int8_t> direction;
    std::vector<uint8_t> open(position_count, 0);
    for (size_t t = 0; t < triangle_count; ++t) {
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t p = id[m.indices[3 * t + j]];
            const uint32_t q = id[m.indices[3 * t + (j + 1) % 3]];
            if (p == q) continue;
            // The smaller id comes first, so both directions of an edge meet in one entry;
            // direction then records which way it was walked.
            const uint32_t key[2] = {p < q ? p : q, p < q ? q : p};
            bool inserted = false;
            const uint32_t e = edges.idOf(key, &inserted);
            // Keeps both arrays as long as the table, which relies on new keys being numbered
            // consecutively from 0.
            if (inserted) {
                uses.push_back(0);
                direction.push_back(0);
            }
            // The count stops at 3, meaning "three or more", so it cannot overflow. Two opposite
            // uses sum to 0, two in the same direction to 2 or -2.
            if (uses[e] < 3) ++uses[e];
            if (uses[e] < 3) direction[e] = int8_t(direction[e] + (p < q ? 1 : -1));
        }
    }
    // An edge's part is that of either end; both ends share it.
    for (size_t t = 0; t < triangle_count; ++t) {
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t p = id[m.indices[3 * t + j]];
            const uint32_t q = id[m.indices[3 * t + (j + 1) % 3]];
            if (p == q) continue;
            const uint32_t key[2] = {p < q ? p : q, p < q ? q : p};
            const uint32_t e = edges.idOf(key, nullptr);
            // A single bad edge opens the whole part: a border edge has one use, and inconsistent
            // winding leaves a nonzero direction. This needs the finished counts, hence the second
            // loop.
            if (uses[e] != 2 || direction[e] != 0) open[part_of_triangle[t]] = 1;
        }
    }

    std::vector<uint8_t> turn(position_count, 0);
    size_t turned = 0;
    for (size_t p = 0; p < position_count; ++p) {
        if (volume[p] < 0.0 && !open[p]) {
            turn[p] = 1;
            ++turned;
        }
    }
    if (turned == 0) return 0;
    for (size_t t = 0; t < triangle_count; ++t) {
        // Exchanging two corners, (0,1,2) to (0,2,1), reverses the winding; the normals are
        // negated below so that they still agree with it.
        if (turn[part_of_triangle[t]]) std::swap(m.indices[3 * t + 1], m.indices[3 * t + 2]);
    }
    if (m.normals.size() == m.positions.size()) {
        for (size_t v = 0; v < m.vertexCount(); ++v) {
            if (turn[findRoot(parent, id[v])]) {
                for (size_t i = 0; i < 3; ++i) m.normals[3 * v + i] = -m.normals[3 * v + i];
            }
        }
    }
    return turned;
}

size_t faceTowardsCamera(ImportedMesh* mesh, const double eye[3], unsigned threads) {
    ImportedMesh& m = *mesh;
    const size_t vertex_count = m.vertexCount();
    const size_t triangle_count = m.triangleCount();
    // Missing normals become zeros, so the indexing below stays in range; negating them has no
    // visible effect.
    if (m.normals.size() != m.positions.size()) m.normals.assign(m.positions.size(), 0.0f);
    constexpr uint8_t kFront = 1, kBack = 2;
    // Which ways a vertex is seen, gathered from its triangles on any thread: the order of the
    // bits' arrival changes nothing.
    std::vector<std::atomic<uint8_t>> facing(vertex_count);
    // Bytes rather than vector<bool>, whose packed bits would make threads writing neighbouring
    // triangles race.
    std::vector<uint8_t> back(triangle_count, 0);
    std::atomic<bool> any_back{false};
    constexpr size_t kTrianglesPerThread = 65536;
    parallelFor(triangle_count, threads, kTrianglesPerThread, [&](size_t begin, size_t end) {
        bool seen_back = false;
        for (size_t t = begin; t < end; ++t) {
            const Corners k = corners(m, t);
            double f[3];
            faceVector(k, f);
            const double towards_eye =
                f[0] * (eye[0] - k.a[0]) + f[1] * (eye[1] - k.a[1]) + f[2] * (eye[2] - k.a[2]);
            // Edge-on and degenerate triangles give zero and count as front. A triangle at z = 0
            // with face vector (0,0,1) gives 5 for an eye at z = 5 and -5 for one at z = -5.
            back[t] = towards_eye < 0.0;
            seen_back = seen_back || back[t];
            for (size_t j = 0; j < 3; ++j) {
                facing[m.indices[3 * t + j]].fetch_or(back[t] ? kBack : kFront,
                                                      std::memory_order_relaxed);
            }
        }
        if (seen_back) any_back = true;
    });
    if (!any_back) return 0;

    // Vertices seen only from behind are reversed in place; shared ones get a reversed twin.
    std::vector<uint32_t> twin(vertex_count, UINT32_MAX);
    size_t duplicated = 0;
    for (size_t v = 0; v < vertex_count; ++v) {
        if (facing[v] == kBack) {
            for (size_t i = 0; i < 3; ++i) m.normals[3 * v + i] = -m.normals[3 * v + i];
        } else if (facing[v] == (kFront | kBack)) {
            // Twins are numbered from the end of the old vertices: with 100 vertices the first two
            // get 100 and 101.
            twin[v] = uint32_t(vertex_count + duplicated);
            ++duplicated;
        }
    }
    // Normals may have been reversed in place even so; the result counts duplicates alone.
    if (duplicated == 0) return 0;
    // A twin repeats its original's position, so the flag can no longer hold.
    m.positions_distinct = false;
    const size_t total = vertex_count + duplicated;
    m.positions.resize(3 * total);
    m.normals.resize(3 * total);
    m.colors.resize(3 * total);
    m.has_color.resize(total);
    for (size_t v = 0; v < vertex_count; ++v) {
        const uint32_t w = twin[v];
        if (w == UINT32_MAX) continue;
        for (size_t i = 0; i < 3; ++i) {
            m.positions[3 * size_t(w) + i] = m.positions[3 * v + i];
            m.normals[3 * size_t(w) + i] = -m.normals[3 * v + i];
            m.colors[3 * size_t(w) + i] = m.colors[3 * v + i];
        }
        m.has_color[w] = m.has_color[v];
    }
    for (size_t t = 0; t < triangle_count; ++t) {
        // Front-facing triangles keep the original vertex and its normal, while back-facing ones
        // move to the twin.
        if (!back[t]) continue;
        for (size_t j = 0; j < 3; ++j) {
            const uint32_t w = twin[m.indices[3 * t + j]];
            if (w != UINT32_MAX) m.indices[3 * t + j] = w;
        }
    }
    return duplicated;
}

}  // namespace mellarin
