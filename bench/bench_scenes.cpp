/*
 * Builds the meshes the benchmarks render and the camera and light record that goes with them.
 * Generated and loaded meshes come out as flat arrays: three floats a vertex for positions,
 * normals and colours, and three indices a triangle. The variant functions copy a finished scene
 * and then damage or reorder the copy, so the clean scene stays usable for comparison. Nothing
 * random varies between runs, because the shuffle starts from a fixed state. The sphere is
 * computed in double and narrowed to float only when a vertex is stored.
 */
#include "bench/bench_scenes.h"

#include <cmath>
#include <limits>
#include <utility>

#include "meshprep/framing.h"
#include "support/lumpy_mesh.h"

#if MELLARIN_BENCH_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace mellarin_bench {
namespace {

struct P3 {
    double x, y, z;
};

// Needs a vector of non-zero length, since a zero one would divide to NaN.
P3 unit(P3 p) {
    const double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return P3{p.x / l, p.y / l, p.z / l};
}

// The waves add at most 0.06 + 0.03, so the radius stays within 0.91 to 1.09 and the surface never
// reaches the centre.
double radiusAt(P3 n) {
    return 1.0 + 0.06 * std::sin(9.0 * n.x) * std::sin(7.0 * n.y) +
           0.03 * std::sin(23.0 * n.z + 2.0 * n.x);
}

P3 surface(P3 n) {
    const double r = radiusAt(n);
    return P3{n.x * r, n.y * r, n.z * r};
}

// Normal of the displaced surface by central differences along two tangents.
P3 surfaceNormal(P3 n) {
    // The helper axis must not be parallel to n, or the cross product below would vanish. At n =
    // (0, 1, 0) the y axis would give zero length, so the x axis is used there.
    const P3 a = std::fabs(n.y) < 0.9 ? P3{0, 1, 0} : P3{1, 0, 0};
    P3 t1{a.y * n.z - a.z * n.y, a.z * n.x - a.x * n.z, a.x * n.y - a.y * n.x};
    t1 = unit(t1);
    // n and t1 are perpendicular unit vectors, so t2 needs no scaling. The order of the products
    // makes t1 x t2 equal n, which is why the final normal points outwards.
    const P3 t2{n.y * t1.z - n.z * t1.y, n.z * t1.x - n.x * t1.z, n.x * t1.y - n.y * t1.x};
    const double h = 1e-4;
    // The shifted point leaves the unit sphere, so it is normalised again before the radius is
    // looked up.
    auto at = [&](double s, double t) {
        return surface(unit(
            P3{n.x + s * t1.x + t * t2.x, n.y + s * t1.y + t * t2.y, n.z + s * t1.z + t * t2.z}));
    };
    // The differences are not divided by 2h, as the final normalisation removes any common scale.
    const P3 du0 = at(-h, 0), du1 = at(h, 0), dv0 = at(0, -h), dv1 = at(0, h);
    const P3 du{du1.x - du0.x, du1.y - du0.y, du1.z - du0.z};
    const P3 dv{dv1.x - dv0.x, dv1.y - dv0.y, dv1.z - dv0.z};
    return unit(
        P3{du.y * dv.z - du.z * dv.y, du.z * dv.x - du.x * dv.z, du.x * dv.y - du.y * dv.x});
}

}  // namespace

// Each face gets its own (f + 1)(f + 2) / 2 vertices, so points on shared edges are stored once
// per face. With f = 2 that is 6 a face, 120 vertices and 80 triangles in all. f must be at least
// 1, because the grid steps divide by it.
BenchScene displacedSphere(int32_t f) {
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    const P3 v[12] = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                      {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    BenchScene scene;
    scene.name = "sphere-" + std::to_string(20 * f * f);
    mellarin::test::OwnedMesh& mesh = scene.mesh;
    for (const auto& face : faces) {
        const P3 a = v[face[0]], b = v[face[1]], c = v[face[2]];
        // Taken before this face adds its points, so it is the index of the face's first vertex.
        const uint32_t base = static_cast<uint32_t>(mesh.positions.size() / 3);
        // Grid points (i, j) with i + j <= f, row by row.
        for (int32_t i = 0; i <= f; ++i) {
            for (int32_t j = 0; j <= f - i; ++j) {
                // s weighs corner b and t corner c: (0, 0) is a, i = f is b and j = f is c.
                const double s = static_cast<double>(i) / f, t = static_cast<double>(j) / f;
                const P3 n = unit(P3{a.x + s * (b.x - a.x) + t * (c.x - a.x),
                                     a.y + s * (b.y - a.y) + t * (c.y - a.y),
                                     a.z + s * (b.z - a.z) + t * (c.z - a.z)});
                const P3 p = surface(n);
                const P3 nn = surfaceNormal(n);
                mesh.positions.insert(
                    mesh.positions.end(),
                    {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
                mesh.normals.insert(
                    mesh.normals.end(),
                    {static_cast<float>(nn.x), static_cast<float>(nn.y), static_cast<float>(nn.z)});
                // Components of n lie in -1 to 1, which keeps each channel within 0.15 to 0.95.
                mesh.colors.insert(mesh.colors.end(), {static_cast<float>(0.55 + 0.4 * n.x),
                                                       static_cast<float>(0.55 + 0.4 * n.y),
                                                       static_cast<float>(0.55 + 0.4 * n.z)});
            }
        }
        // The helper is told only the first vertex and f, so the row order above has to match the
        // order it assumes.
        mellarin::test::appendTriangleGridIndices(mesh, base, f);
    }
    return scene;
}

BenchScene lumpyScene(int32_t triangles) {
    BenchScene scene;
    scene.mesh = mellarin::test::lumpyMesh(triangles);
    // Named after the count actually made, which may differ from the one asked for.
    scene.name = "lumpy-" + std::to_string(scene.mesh.triangles());
    return scene;
}

bool loadBunny(const std::string& path, BenchScene* out) {
#if MELLARIN_BENCH_ASSIMP
    // The importer owns the scene it reads and frees it on return, so everything needed is copied
    // into the mesh.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals);
    // On failure *out is left untouched.
    if (scene == nullptr || scene->mNumMeshes == 0) {
        return false;
    }
    // Just the first mesh of the file is used.
    const aiMesh* m = scene->mMeshes[0];
    BenchScene bunny;
    bunny.name = "bunny";
    mellarin::test::OwnedMesh& mesh = bunny.mesh;
    for (unsigned i = 0; i < m->mNumVertices; ++i) {
        const aiVector3D p = m->mVertices[i];
        const aiVector3D n = m->mNormals ? m->mNormals[i] : aiVector3D(0, 0, 1);
        mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
        mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
        mesh.colors.insert(mesh.colors.end(), {0.8f, 0.75f, 0.7f});
    }
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        // Points and lines survive triangulation as faces of one or two indices; skipping them
        // keeps the index count a multiple of three.
        if (m->mFaces[f].mNumIndices != 3) continue;
        for (unsigned k = 0; k < 3; ++k) mesh.indices.push_back(m->mFaces[f].mIndices[k]);
    }
    *out = std::move(bunny);
    return true;
#else
    (void)path;
    (void)out;
    return false;
#endif
}

kel_render_params framedParams(const mellarin::test::OwnedMesh& mesh, int32_t width, int32_t height,
                               bool shadows) {
    const mellarin::FramedCamera cam =
        mellarin::frameCamera(mesh.positions.data(), mesh.positions.size(), mesh.indices.data(),
                              mesh.indices.size(), mellarin::ViewAngles{}, width, height, 45.0);
    double light[3];
    mellarin::defaultLightDirection(cam, light);
    // Zeroed first, so a field not set below is zero.
    kel_render_params p{};
    p.width = width;
    p.height = height;
    for (int i = 0; i < 3; ++i) {
        p.eye[i] = static_cast<float>(cam.eye[i]);
        p.target[i] = static_cast<float>(cam.target[i]);
        p.up[i] = static_cast<float>(cam.up[i]);
        p.light_dir[i] = static_cast<float>(light[i]);
        p.base_color[i] = 0.8f;
        p.background[i] = 0.1f;
    }
    p.fov_degrees = static_cast<float>(cam.fov_deg);
    p.ambient = 0.2f;
    p.diffuse = 0.9f;
    p.shadows = shadows ? 1 : 0;
    return p;
}

BenchScene shuffledVariant(const BenchScene& scene) {
    BenchScene out;
    out.name = scene.name + "-shuffled";
    out.mesh = scene.mesh;
    std::vector<uint32_t>& idx = out.mesh.indices;
    const size_t triangles = idx.size() / 3;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A linear congruential generator that wraps modulo 2^64. Its low bits repeat with short
    // periods, so the lowest 17 are dropped before the remainder is taken.
    auto next = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 17;
    };
    // Fisher-Yates from the end: triangle i - 1 changes places with one of 0 to i - 1, its three
    // corners moving together.
    for (size_t i = triangles; i > 1; --i) {
        const size_t j = static_cast<size_t>(next() % i);
        for (size_t k = 0; k < 3; ++k) std::swap(idx[(i - 1) * 3 + k], idx[j * 3 + k]);
    }
    for (size_t i = 0; i < triangles; ++i) {
        // A cyclic turn keeps the winding: rot = 1 makes (a, b, c) into (b, c, a).
        const size_t rot = static_cast<size_t>(next() % 3);
        const uint32_t c[3] = {idx[i * 3], idx[i * 3 + 1], idx[i * 3 + 2]};
        for (size_t k = 0; k < 3; ++k) idx[i * 3 + k] = c[(k + rot) % 3];
    }
    return out;
}

BenchScene nanVertexVariant(const BenchScene& scene) {
    BenchScene out;
    out.name = scene.name + "-nan-vertex";
    out.mesh = scene.mesh;
    out.peer_agrees = false;
    // Sets the y coordinate of the vertex named halfway through the index list, so every triangle
    // sharing that vertex is affected. The mesh needs at least one triangle.
    out.mesh.positions[out.mesh.indices[out.mesh.indices.size() / 2] * 3 + 1] =
        std::numeric_limits<float>::quiet_NaN();
    return out;
}

BenchScene farVertexVariant(const BenchScene& scene) {
    BenchScene out;
    out.name = scene.name + "-far-vertex";
    out.mesh = scene.mesh;
    // Appended last, so no existing index refers to it; normals and colours grow too, to keep the
    // arrays the same length.
    out.mesh.positions.insert(out.mesh.positions.end(), {1e30f, -1e30f, 1e30f});
    out.mesh.normals.insert(out.mesh.normals.end(), {0.0f, 0.0f, 1.0f});
    out.mesh.colors.insert(out.mesh.colors.end(), {1.0f, 1.0f, 1.0f});
    // Moves the x coordinate of a used vertex to 3.0e7, above 2^24 = 16777216, where neighbouring
    // floats are 2 apart.
    out.mesh.positions[out.mesh.indices[out.mesh.indices.size() / 3] * 3] = 3.0e7f;
    return out;
}

}  // namespace mellarin_bench
