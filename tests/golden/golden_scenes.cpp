/*
 * Builds the fixed input scenes of the golden test, each a mesh with its render parameters, and
 * pairs them with the digest expected of the rendered output. One function per scene starts from
 * shared camera and colour settings, fills the mesh through the helpers or from literal arrays,
 * and overrides the parameters it needs. The helpers append to the mesh, so several shapes can
 * share one vertex list as long as each offsets its indices by the vertices already there. Inputs
 * are literals, simple arithmetic or a seeded generator, except for one box size taken from the
 * library. Scenes and digests are matched by position alone.
 */
#include "golden/golden_scenes.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace mellarin::test {
namespace {

// A small deterministic generator, so the scenes are the same on every platform.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined and gives the same sequence
        // everywhere. The state advances before it is returned, so the seed itself is not the
        // first output.
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Uniform in [lo, hi), from the top 24 bits: exact in float.
    float uniform(float lo, float hi) {
        // The shift leaves at most 16777215, so unit stays below 1. If those 24 bits are 0x800000,
        // unit is 0.5 and uniform(-2, 2) returns 0.
        const float unit = static_cast<float>(next() >> 8) / 16777216.0f;
        return lo + (hi - lo) * unit;
    }
};

kel_render_params baseParams(int32_t w, int32_t h) {
    // The braces zero every field. Scenes that set no target therefore look at the origin, and
    // shadows stay off unless a scene turns them on.
    kel_render_params p{};
    p.width = w;
    p.height = h;
    p.up[1] = 1;
    p.fov_degrees = 45;
    p.ambient = 0.15f;
    p.diffuse = 0.85f;
    p.base_color[0] = 0.9f;
    p.base_color[1] = 0.7f;
    p.base_color[2] = 0.3f;
    p.background[0] = 0.1f;
    p.background[1] = 0.2f;
    p.background[2] = 0.3f;
    return p;
}

void setVec(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// A sphere made of the six faces of a subdivided cube pushed onto the unit sphere, with smooth
// normals and colours from the position. Only +, *, / and sqrt are used, all correctly rounded,
// so the mesh is the same on every platform.
OwnedMesh cubeSphere(int n, float radius) {
    OwnedMesh m;
    // Each face is its outward axis followed by the two directions spanned by a and b. The second
    // crossed with the third gives the first, e.g. (0, 0, -1) x (0, 1, 0) = (1, 0, 0), so every
    // face winds counter-clockwise seen from outside.
    static const float axes[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& face : axes) {
        // Positions hold three floats per vertex, so this is the number of vertices already
        // stored, and the base for this face's indices. Faces share no vertices: with n = 5 each
        // adds 36, for 216 in all.
        const uint32_t first = static_cast<uint32_t>(m.positions.size() / 3);
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                // Runs from -1 to 1 inclusive, so n must be at least 1. With n = 5 the values are
                // about -1, -0.6, -0.2, 0.2, 0.6 and 1.
                const float a = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n);
                const float b = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(n);
                float p[3];
                for (int k = 0; k < 3; ++k) p[k] = face[0][k] + a * face[1][k] + b * face[2][k];
                // One coordinate is always 1 or -1 on the cube's surface, so the length is at
                // least 1 and the divisions below cannot hit zero.
                const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                const float nx = p[0] / length, ny = p[1] / length, nz = p[2] / length;
                m.positions.insert(m.positions.end(), {nx * radius, ny * radius, nz * radius});
                m.normals.insert(m.normals.end(), {nx, ny, nz});
                m.colors.insert(m.colors.end(),
                                {0.5f + 0.5f * nx, 0.5f + 0.5f * ny, 0.5f + 0.5f * nz});
            }
        }
        const uint32_t row = static_cast<uint32_t>(n + 1);
        for (uint32_t j = 0; j < static_cast<uint32_t>(n); ++j) {
            for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
                const uint32_t c = first + j * row + i;
                // Splits a grid cell along its diagonal. With n = 5 a row has 6 vertices, so the
                // first cell gives triangles 0, 1, 7 and 0, 7, 6.
                m.indices.insert(m.indices.end(), {c, c + 1, c + row + 1, c, c + row + 1, c + row});
            }
        }
    }
    return m;
}

// Appends an axis-aligned box (12 triangles, flat normals per face) of half-extents h at c.
void addBox(OwnedMesh& m, const float c[3], const float h[3], std::initializer_list<float> rgb) {
    // Corner signs, to be scaled by h. The corners of each face run counter-clockwise seen from
    // outside, and the rows are in the same order as the normals below; reorder both together.
    static const int faces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    static const float normals[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                        {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        // Every face gets four vertices of its own, 24 per box, because a corner shared between
        // faces could not carry a different flat normal for each.
        const uint32_t first = static_cast<uint32_t>(m.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            for (int axis = 0; axis < 3; ++axis) {
                m.positions.push_back(c[axis] + static_cast<float>(faces[f][k][axis]) * h[axis]);
            }
            m.normals.insert(m.normals.end(), {normals[f][0], normals[f][1], normals[f][2]});
            // Added once per vertex, so rgb must hold exactly three values or the colours fall out
            // of step with the positions.
            m.colors.insert(m.colors.end(), rgb);
        }
        m.indices.insert(m.indices.end(),
                         {first, first + 1, first + 2, first, first + 2, first + 3});
    }
}

GoldenScene litSphere() {
    GoldenScene s{"lit_sphere", cubeSphere(5, 1.0f), baseParams(48, 32), ""};
    setVec(s.params.eye, 1.5f, 1.0f, 3.0f);
    setVec(s.params.light_dir, -1.0f, 2.0f, 1.5f);
    return s;
}

GoldenScene boxesWithShadows() {
    GoldenScene s{"boxes_with_shadows", {}, baseParams(40, 40), ""};
    // The floor's top is at y = -1.1 + 0.1 = -1. The cube below rests on it, since -0.6 - 0.4 is
    // also -1.
    const float floor_c[3] = {0, -1.1f, 0};
    const float floor_h[3] = {3, 0.1f, 3};
    addBox(s.mesh, floor_c, floor_h, {0.8f, 0.8f, 0.8f});
    const kel_box_info info = kel_bake_box(1.0f, 1.4f, 0.8f);
    const float box_c[3] = {-0.4f, -0.3f, 0.2f};
    // The upper bounds serve as half-extents, which fits a box centred on its own origin. This
    // ties the mesh to kel_bake_box: a change in the bounds it returns changes the scene as well.
    addBox(s.mesh, box_c, info.bounds_max, {0.9f, 0.2f, 0.1f});
    const float cube_c[3] = {0.9f, -0.6f, -0.5f};
    const float cube_h[3] = {0.4f, 0.4f, 0.4f};
    addBox(s.mesh, cube_c, cube_h, {0.1f, 0.4f, 0.9f});
    setVec(s.params.eye, 2.5f, 2.0f, 4.0f);
    setVec(s.params.target, 0, -0.5f, 0);
    setVec(s.params.light_dir, -1.0f, 1.5f, -0.8f);
    s.params.shadows = 1;
    return s;
}

// Out-of-range indices, a NaN corner, no normals, spare index entries, odd counts.
GoldenScene hostileInput() {
    GoldenScene s{"hostile_input", {}, baseParams(24, 20), ""};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 19 floats make six whole vertices and one left over; vertex 4 has the NaN. The 11 colour
    // floats cover only three vertices, with two values to spare.
    s.mesh.positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0, 0.5f, 0.5f, -1, nan, 0, 0, 2, 2, -2, 7};
    s.mesh.colors = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2.0f, -1.0f};
    // Five triangles and two spare entries. 1431655766 * 3 is 2^32 + 2, which wraps to 2 in 32
    // bits, so a bounds check made after such a product would take this index for a valid one.
    s.mesh.indices = {0, 1, 2, 3, 0xffffffffu, 1, 1431655766u, 0, 5, 3, 5, 2, 4, 0, 1, 0, 2};
    setVec(s.params.eye, 0.3f, 0.2f, 3.0f);
    setVec(s.params.light_dir, 0.2f, 0.3f, 1.0f);
    s.params.ambient = 0;                                        // selects the default
    s.params.diffuse = std::numeric_limits<float>::quiet_NaN();  // selects the default
    s.params.shadows = -1;
    return s;
}

// The eye inside a box, a very wide field of view and triangles behind and beside the eye.
GoldenScene insideWideAngle() {
    GoldenScene s{"inside_wide_angle", {}, baseParams(32, 16), ""};
    const float c[3] = {0, 0, 0};
    const float h[3] = {2, 1.5f, 2.5f};
    addBox(s.mesh, c, h, {0.3f, 0.9f, 0.5f});
    setVec(s.params.eye, 0.5f, 0.2f, 0.3f);
    setVec(s.params.target, -1.0f, 0.1f, -2.0f);
    // Neither unit length nor perpendicular to the view: its dot product with target minus eye,
    // (-1.5, -0.1, -2.3), is -0.25.
    setVec(s.params.up, 0.1f, 1.0f, 0.0f);
    setVec(s.params.light_dir, 0.3f, -1.0f, 0.2f);
    s.params.fov_degrees = 150;
    s.params.shadows = 1;
    return s;
}

// A seeded triangle soup with vertex colours, unnormalised normals and shadows.
GoldenScene randomSoup() {
    GoldenScene s{"random_soup", {}, baseParams(32, 32), ""};
    // The whole mesh follows from this seed and the order of the draws, 30 per triangle. One draw
    // added, removed or moved changes everything after it.
    Lcg rng{12345};
    for (int i = 0; i < 60; ++i) {
        const float cx = rng.uniform(-1.5f, 1.5f);
        const float cy = rng.uniform(-1.5f, 1.5f);
        const float cz = rng.uniform(-1.5f, 1.5f);
        const uint32_t first = static_cast<uint32_t>(s.mesh.positions.size() / 3);
        for (int k = 0; k < 3; ++k) {
            // Elements of a braced list are evaluated left to right, unlike ordinary function
            // arguments, so the draws reach x, y and z in the same order with every compiler.
            s.mesh.positions.insert(s.mesh.positions.end(),
                                    {cx + rng.uniform(-0.6f, 0.6f), cy + rng.uniform(-0.6f, 0.6f),
                                     cz + rng.uniform(-0.6f, 0.6f)});
            s.mesh.normals.insert(s.mesh.normals.end(),
                                  {rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-2, 2)});
            s.mesh.colors.insert(s.mesh.colors.end(),
                                 {rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1)});
        }
        s.mesh.indices.insert(s.mesh.indices.end(), {first, first + 1, first + 2});
    }
    setVec(s.params.eye, 0.5f, -1.0f, 5.0f);
    setVec(s.params.light_dir, -0.5f, 1.0f, 0.8f);
    s.params.fov_degrees = 50;
    s.params.shadows = 1;
    return s;
}

}  // namespace

std::vector<GoldenScene> goldenScenes() {
    std::vector<GoldenScene> scenes = {litSphere(), boxesWithShadows(), hostileInput(),
                                       insideWideAngle(), randomSoup()};
    // Regenerate with `mellarin_golden --print` after a deliberate change of the output.
    const char* digests[] = {
        "1fe069be1e777f35c1fbdf9f2e92461139baa4b168950b4c8d63eeb0d779293c",
        "12a8c9abef4bc72ce32fcdcf75e74c825190026294fd7ad954821be549375a40",
        "bf5be2c538a5a1904ddc04fbfd7adb4f76c4fa4a19715630b849901afdd2ea6d",
        "2cceb4137d835336e6b0c780b02cbd7539867b638d8b65dd6cc8ccbf2abb2883",
        "c708bf8a3b2193d77f96228168831e67595410abac7b58bd16cc5e51737591cd",
    };
    // The loop is bounded by the scenes, so digests needs an entry for each one, in the same
    // order. A scene inserted in the middle needs its digest at the same place.
    for (size_t i = 0; i < scenes.size(); ++i) scenes[i].digest = digests[i];
    return scenes;
}

}  // namespace mellarin::test
