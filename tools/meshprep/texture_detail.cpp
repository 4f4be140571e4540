#include "meshprep/texture_detail.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "meshprep/library_limits.h"
#include "meshprep/normals.h"

namespace mellarin {
namespace {

// The most pieces along a triangle's edge, whatever the picture: a 4096-pixel picture of a
// triangle that spans it needs no more than this to show a texel a pixel.
constexpr int kMaxSplit = 256;
// Colours closer than this (0..1, per channel) count as the same: the texture is uniform.
constexpr float kSameColour = 2.5f / 255.0f;
// The probe grid that decides whether a triangle's texture varies, at most this many pieces
// along an edge (a finer pattern between its points is found at the sampling footprint, which
// averages over the pieces).
constexpr int kProbe = 6;

struct Corner {
    double p[3];
    double n[3];
    double uv[2];
    double tint[3];
};

Corner cornerOf(const ImportedMesh& m, const TexturedSurface& s, const std::vector<float>& normals,
                uint32_t v) {
    Corner c;
    for (size_t i = 0; i < 3; ++i) {
        c.p[i] = double(m.positions[3 * size_t(v) + i]);
        c.n[i] = double(normals[3 * size_t(v) + i]);
        c.tint[i] = double(s.tint[3 * size_t(v) + i]);
    }
    c.uv[0] = double(s.uv[2 * size_t(v)]);
    c.uv[1] = double(s.uv[2 * size_t(v) + 1]);
    return c;
}

// The point at (i, j) of a triangle cut into n pieces along each edge: a + (b - a) i/n + (c - a)
// j/n.
Corner blend(const Corner& a, const Corner& b, const Corner& c, int i, int j, int n) {
    const double fb = double(i) / n, fc = double(j) / n, fa = 1.0 - fb - fc;
    Corner o;
    for (size_t k = 0; k < 3; ++k) {
        o.p[k] = fa * a.p[k] + fb * b.p[k] + fc * c.p[k];
        o.n[k] = fa * a.n[k] + fb * b.n[k] + fc * c.n[k];
        o.tint[k] = fa * a.tint[k] + fb * b.tint[k] + fc * c.tint[k];
    }
    for (size_t k = 0; k < 2; ++k) o.uv[k] = fa * a.uv[k] + fb * b.uv[k] + fc * c.uv[k];
    // Exact corners: the pieces meet the neighbouring triangles where they did.
    if (i == 0 && j == 0) std::copy(a.p, a.p + 3, o.p);
    if (i == n) std::copy(b.p, b.p + 3, o.p);
    if (j == n) std::copy(c.p, c.p + 3, o.p);
    return o;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The longest edge of the triangle in texels of the texture.
double texelSpan(const Corner* k, const TextureSampler& t) {
    double longest = 0.0;
    for (int e = 0; e < 3; ++e) {
        const Corner& a = k[e];
        const Corner& b = k[(e + 1) % 3];
        const double du = (a.uv[0] - b.uv[0]) * t.width(), dv = (a.uv[1] - b.uv[1]) * t.height();
        const double span = std::sqrt(du * du + dv * dv);
        if (std::isfinite(span)) longest = std::max(longest, span);
    }
    return longest;
}

// Whether the texture under the triangle changes, in colour or across the cut-out's threshold,
// on a grid of `probe` pieces along each edge sampled at that grid's footprint.
bool textureVaries(const Corner* k, const TexturedSurface::Material& m, double span, int probe) {
    float first[3] = {0, 0, 0}, first_alpha = 1.0f;
    bool have_first = false;
    for (int i = 0; i <= probe; ++i) {
        for (int j = 0; i + j <= probe; ++j) {
            const Corner c = blend(k[0], k[1], k[2], i, j, probe);
            float rgb[3], alpha = 1.0f;
            m.texture->sample(c.uv[0], c.uv[1], span / probe, rgb, &alpha);
            if (!have_first) {
                std::copy(rgb, rgb + 3, first);
                first_alpha = alpha;
                have_first = true;
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                if (std::fabs(rgb[ch] - first[ch]) > kSameColour) return true;
            }
            if (m.cutoff >= 0.0f && (alpha < m.cutoff) != (first_alpha < m.cutoff)) return true;
        }
    }
    return false;
}

// Whether the piece whose corners are a, b, c is cut out: its middle is transparent.
bool cutOut(const Corner& a, const Corner& b, const Corner& c, const TexturedSurface::Material& m,
            double footprint) {
    if (m.cutoff < 0.0f) return false;
    float rgb[3], alpha = 1.0f;
    m.texture->sample((a.uv[0] + b.uv[0] + c.uv[0]) / 3.0, (a.uv[1] + b.uv[1] + c.uv[1]) / 3.0,
                      footprint, rgb, &alpha);
    return alpha < m.cutoff;
}

size_t gridVertices(int n) {
    return size_t(n + 1) * size_t(n + 2) / 2;
}

}  // namespace

size_t textureDetailBudget(unsigned pixels) {
    // A new vertex for each pixel of the picture (two triangles): a texel a pixel where the
    // model fills the frame, and at most about three times the triangles a square picture of
    // that size costs to render without them.
    return size_t(pixels) * size_t(pixels);
}

void refineTexturedTriangles(ImportedMesh* mesh, const TexturedSurface& s, unsigned pixels) {
    ImportedMesh& m = *mesh;
    const size_t triangles = m.triangleCount();
    if (s.materials.empty() || s.material.size() != triangles ||
        s.uv.size() != 2 * m.vertexCount() || s.tint.size() != 3 * m.vertexCount()) {
        return;
    }
    // The size of a pixel in the model's units, as the camera frames the bounding sphere
    // around the box centre with a margin of a tenth.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const uint32_t v : m.indices) {
        for (size_t i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], double(m.positions[3 * size_t(v) + i]));
            hi[i] = std::max(hi[i], double(m.positions[3 * size_t(v) + i]));
        }
    }
    const double centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    double radius = 0.0;
    for (const uint32_t v : m.indices) {
        const double p[3] = {double(m.positions[3 * size_t(v)]),
                             double(m.positions[3 * size_t(v) + 1]),
                             double(m.positions[3 * size_t(v) + 2])};
        radius = std::max(radius, distance(p, centre));
    }
    const double pixel = pixels > 0 && radius > 0.0 && std::isfinite(radius)
                             ? 2.2 * radius / double(pixels)
                             : HUGE_VAL;

    // How finely each textured triangle wants to be split (its pieces' edge, in pixels or
    // texels, whichever is coarser, would be 1) and the texels it spans; 0 where its texture
    // does not vary.
    std::vector<float> want(triangles, 0.0f);
    std::vector<float> spans(triangles, 0.0f);
    bool any_split = false, any_cut = false;
    for (size_t t = 0; t < triangles; ++t) {
        if (s.material[t] < 0) continue;
        const TexturedSurface::Material& material = s.materials[size_t(s.material[t])];
        Corner k[3];
        for (size_t c = 0; c < 3; ++c) k[c] = cornerOf(m, s, m.normals, m.indices[3 * t + c]);
        const double span = texelSpan(k, *material.texture);
        spans[t] = float(span);
        any_cut = any_cut || material.cutoff >= 0.0f;
        double edge = 0.0;
        for (int e = 0; e < 3; ++e) edge = std::max(edge, distance(k[e].p, k[(e + 1) % 3].p));
        const double pieces = std::min(edge / pixel, span);
        if (!(pieces > 1.5)) continue;
        const int probe = int(std::min<double>(std::ceil(pieces), kProbe));
        if (!textureVaries(k, material, span, probe)) continue;
        want[t] = float(std::min<double>(pieces, kMaxSplit));
        any_split = true;
    }
    if (!any_split && !any_cut) return;

    // Within the budget: the smallest piece size (in pixels, the same for every triangle, so
    // that the detail is even over the picture) whose vertices fit, found by bisection.
    auto splitAt = [&](size_t t, double piece) {
        return want[t] > 0.0f ? std::max(1, int(std::ceil(double(want[t]) / piece - 1e-9))) : 1;
    };
    auto cost = [&](double piece) {
        size_t total = 0;
        for (size_t t = 0; t < triangles; ++t) {
            const int n = splitAt(t, piece);
            if (n > 1) total += gridVertices(n);
        }
        return total;
    };
    const size_t budget = std::min<size_t>(
        textureDetailBudget(pixels),
        kMaxVertices > m.vertexCount() ? size_t(kMaxVertices) - m.vertexCount() : 0);
    double piece = 1.0;
    if (any_split && cost(piece) > budget) {
        double fits = kMaxSplit, over = 1.0;  // at kMaxSplit every triangle stays whole
        for (int step = 0; step < 24; ++step) {
            const double middle = std::sqrt(fits * over);
            (cost(middle) <= budget ? fits : over) = middle;
        }
        piece = fits;
    }
    std::vector<int> split(triangles, 1);
    for (size_t t = 0; t < triangles; ++t) split[t] = splitAt(t, piece);

    // Normals for the split triangles' corners, so that the pieces shade as the whole did:
    // the file's, else smooth within a crease angle as the renderer's default would make them.
    std::vector<float> normals = m.normals;
    bool need_normals = false;
    for (size_t t = 0; t < triangles && !need_normals; ++t) {
        if (split[t] < 2) continue;
        for (size_t c = 0; c < 3; ++c) {
            const float* n = &m.normals[3 * size_t(m.indices[3 * t + c])];
            need_normals = need_normals || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f);
        }
    }
    std::vector<float> corner_normals;  // per corner of each triangle, when computed
    if (need_normals) {
        ImportedMesh shape;
        shape.positions = m.positions;
        shape.normals = m.normals;
        shape.colors.assign(m.colors.size(), 0.0f);
        shape.has_color.assign(m.has_color.size(), 0);
        shape.indices = m.indices;
        std::string ignored;
        if (assignNormals(&shape, NormalMode::kAuto, 40.0, &ignored)) {
            corner_normals.resize(3 * shape.indices.size());
            for (size_t c = 0; c < shape.indices.size(); ++c) {
                std::copy_n(&shape.normals[3 * size_t(shape.indices[c])], 3,
                            &corner_normals[3 * c]);
            }
        }
    }

    std::vector<uint32_t> indices;
    indices.reserve(m.indices.size());
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* tri = &m.indices[3 * t];
        if (s.material[t] < 0) {
            indices.insert(indices.end(), tri, tri + 3);
            continue;
        }
        const TexturedSurface::Material& material = s.materials[size_t(s.material[t])];
        Corner k[3];
        for (size_t c = 0; c < 3; ++c) {
            k[c] = cornerOf(m, s, normals, tri[c]);
            if (!corner_normals.empty()) {
                for (size_t i = 0; i < 3; ++i)
                    k[c].n[i] = double(corner_normals[9 * t + 3 * c + i]);
            }
        }
        const int n = split[t];
        if (n < 2) {
            if (!cutOut(k[0], k[1], k[2], material, double(spans[t]))) {
                indices.insert(indices.end(), tri, tri + 3);
            }
            continue;
        }
        // The grid's vertices, row by row, each sampling its share of the texture.
        const double footprint = double(spans[t]) / n;
        const uint32_t first = uint32_t(m.vertexCount());
        std::vector<Corner> grid;
        grid.reserve(gridVertices(n));
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; i + j <= n; ++j) {
                const Corner c = blend(k[0], k[1], k[2], i, j, n);
                grid.push_back(c);
                float rgb[3];
                material.texture->sample(c.uv[0], c.uv[1], footprint, rgb);
                const double len = std::sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
                for (size_t a = 0; a < 3; ++a) {
                    m.positions.push_back(float(c.p[a]));
                    m.normals.push_back(len > 1e-20 ? float(c.n[a] / len) : 0.0f);
                    m.colors.push_back(float(double(rgb[a]) * c.tint[a]));
                }
                m.has_color.push_back(1);
            }
        }
        // Row i starts after the rows before it, of n + 1, n, ... vertices.
        auto at = [&](int i, int j) { return size_t(i) * size_t(2 * n + 3 - i) / 2 + size_t(j); };
        auto emitPiece = [&](size_t a, size_t b, size_t c) {
            if (cutOut(grid[a], grid[b], grid[c], material, footprint)) return;
            indices.push_back(first + uint32_t(a));
            indices.push_back(first + uint32_t(b));
            indices.push_back(first + uint32_t(c));
        };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; i + j < n; ++j) {
                emitPiece(at(i, j), at(i + 1, j), at(i, j + 1));
                if (i + j + 1 < n) emitPiece(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
        }
    }
    m.indices = std::move(indices);
    m.positions_distinct = false;
}

}  // namespace mellarin
