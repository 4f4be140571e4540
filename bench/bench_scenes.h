// Benchmark scenes: the shipped bunny, displaced geodesic spheres and lumpy self-shadowing
// meshes of chosen size, each with smooth normals and per-vertex colours, framed like the
// command-line tool frames a model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mellarin_core.h"
#include "support/mesh_fixture.h"

namespace mellarin_bench {

struct BenchScene {
    std::string name;
    mellarin::test::OwnedMesh mesh;
    // The scene whose bounds frame the camera (a variant keeps its clean scene's view); -1:
    // this one.
    int32_t framed_by = -1;
    // False where the walk's rules make the picture differ from Embree's by design (a
    // triangle with a NaN corner is accepted by every ray with a NaN t and takes every pixel
    // it reaches first), so the benchmark does not hold Embree's picture against ours.
    bool peer_agrees = true;
};

// The same triangles in a random order (fixed seed), each with its corners rotated: no
// locality left in the index order.
BenchScene shuffledVariant(const BenchScene& scene);
// One vertex that a triangle uses set to NaN.
BenchScene nanVertexVariant(const BenchScene& scene);
// One vertex that no triangle uses at 1e30, and one used vertex moved beyond 2^24.
BenchScene farVertexVariant(const BenchScene& scene);

// A geodesic sphere: each icosahedron face cut into frequency^2 triangles (20 f^2 in all),
// the radius displaced by a few sine waves; normals from the displaced surface.
BenchScene displacedSphere(int32_t frequency);

// A lumpy mesh of about `triangles` triangles (support/lumpy_mesh.h): a ground sheet with
// overhanging ridges and four lumpy blobs that cast shadows on it and on one another.
BenchScene lumpyScene(int32_t triangles);

// The bunny sample through Assimp with smooth normals; false when it cannot be read.
bool loadBunny(const std::string& path, BenchScene* out);

// Render record for the mesh framed from the iso view (fit to bounds, 45 degrees), with the
// tool's default light.
kel_render_params framedParams(const mellarin::test::OwnedMesh& mesh, int32_t width, int32_t height,
                               bool shadows);

}  // namespace mellarin_bench
