/*
 * Places a key and a fill light relative to the camera, then works out the vertex colours that
 * make a renderer with one directional light show both. The camera's basis gives the light
 * directions, and these, with the light levels and each vertex's normal, give a factor that scales
 * the vertex's colour. The vertices are independent of each other, so they are worked through in
 * ranges on several threads.
 */
#include "meshprep/lighting.h"

#include <cmath>

#include "meshprep/parallel_for.h"

namespace mellarin {
namespace {

// A zero or non-finite vector becomes +z, so a vertex whose stored normal is (0, 0, 0) is shaded
// as if it faced +z.
void normalise(double v[3]) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0 && std::isfinite(len)) {
        for (int i = 0; i < 3; ++i) v[i] /= len;
    } else {
        v[0] = 0.0, v[1] = 0.0, v[2] = 1.0;
    }
}

// The camera's basis as the library builds it: towards the eye, right, and up on the screen.
void cameraBasis(const FramedCamera& camera, double back[3], double right[3], double up[3]) {
    for (int i = 0; i < 3; ++i) back[i] = camera.eye[i] - camera.target[i];
    normalise(back);
    const double* u = camera.up;
    right[0] = u[1] * back[2] - u[2] * back[1];
    right[1] = u[2] * back[0] - u[0] * back[2];
    right[2] = u[0] * back[1] - u[1] * back[0];
    const double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    // Up parallel to the view direction makes the cross product vanish. The test is negated so
    // that a NaN length takes this branch too.
    if (!(rl > 1e-12) || !std::isfinite(rl)) {
        right[0] = 1.0, right[1] = 0.0, right[2] = 0.0;
    } else {
        for (int i = 0; i < 3; ++i) right[i] /= rl;
    }
    up[0] = back[1] * right[2] - back[2] * right[1];
    up[1] = back[2] * right[0] - back[0] * right[2];
    up[2] = back[0] * right[1] - back[1] * right[0];
}

double clampedShade(double s) {
    return s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
}

}  // namespace

SceneLights lightsForCamera(const FramedCamera& camera) {
    double back[3], right[3], up[3];
    cameraBasis(camera, back, right, up);
    SceneLights lights;
    for (int i = 0; i < 3; ++i) {
        lights.key[i] = back[i] + 0.8 * up[i] + 0.7 * right[i];
        lights.fill[i] = back[i] + 0.1 * up[i] - 0.9 * right[i];
    }
    // The weighted sum is about 1.46 long (the root of 1 + 0.64 + 0.49); the dot products in
    // litColors are cosines only with unit vectors.
    normalise(lights.key);
    normalise(lights.fill);
    return lights;
}

// litColors divides by a shade built on this same sum, so the colours come out right only if the
// library is handed this value as its ambient.
double libraryAmbient(const LightLevels& levels) {
    return levels.ambient + levels.fill;
}

namespace {

// The colours of vertices begin..end into colors.
void litColors(const ImportedMesh& mesh, const float base[3], const SceneLights& lights,
               const LightLevels& levels, bool has_normals, size_t begin, size_t end,
               float* colors) {
    for (size_t v = begin; v < end; ++v) {
        const float* c = mesh.has_color[v] ? &mesh.colors[3 * v] : base;
        if (!(levels.fill > 0.0) || !has_normals) {
            for (size_t i = 0; i < 3; ++i) colors[3 * v + i] = c[i];
            continue;
        }
        double scale = 1.0;
        {
            double n[3] = {double(mesh.normals[3 * v]), double(mesh.normals[3 * v + 1]),
                           double(mesh.normals[3 * v + 2])};
            normalise(n);
            const double key =
                std::fmax(0.0, n[0] * lights.key[0] + n[1] * lights.key[1] + n[2] * lights.key[2]);
            const double fill = std::fmax(
                0.0, n[0] * lights.fill[0] + n[1] * lights.fill[1] + n[2] * lights.fill[2]);
            const double wanted =
                clampedShade(levels.ambient + levels.fill * fill + levels.diffuse * key);
            // With the default levels, a normal facing away from both lights wants 0.2 where the
            // library gives 0.45, so the colour is scaled by about 0.44.
            const double library = clampedShade(libraryAmbient(levels) + levels.diffuse * key);
            if (library > 0.0) scale = wanted / library;
        }
        // The library would clamp the colour before shading; scaling comes after that.
        for (size_t i = 0; i < 3; ++i) {
            // A NaN channel becomes 0 here, because fmax returns its other argument.
            const double own = std::fmin(1.0, std::fmax(0.0, double(c[i])));
            colors[3 * v + i] = static_cast<float>(own * scale);
        }
    }
}

}  // namespace

std::vector<float> litVertexColors(const ImportedMesh& mesh, const float base[3],
                                   const SceneLights& lights, const LightLevels& levels,
                                   unsigned threads) {
    const size_t vertex_count = mesh.vertexCount();
    std::vector<float> colors(3 * vertex_count);
    const bool has_normals = mesh.normals.size() == mesh.positions.size();
    constexpr size_t kVerticesPerThread = 65536;
    // Each call writes only the colours of its own range and just reads the rest, so no locking is
    // needed.
    parallelFor(vertex_count, threads, kVerticesPerThread, [&](size_t begin, size_t end) {
        litColors(mesh, base, lights, levels, has_normals, begin, end, colors.data());
    });
    return colors;
}

}  // namespace mellarin
