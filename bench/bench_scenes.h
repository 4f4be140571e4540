// Benchmark scenes: the shipped bunny and displaced geodesic spheres of chosen size, each with
// smooth normals and per-vertex colours, framed like the command-line tool frames a model.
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
};

// A geodesic sphere: each icosahedron face cut into frequency^2 triangles (20 f^2 in all),
// the radius displaced by a few sine waves; normals from the displaced surface.
BenchScene displacedSphere(int32_t frequency);

// The bunny sample through Assimp with smooth normals; false when it cannot be read.
bool loadBunny(const std::string& path, BenchScene* out);

// Render record for the mesh framed from the iso view (fit to bounds, 45 degrees), with the
// tool's default light.
kel_render_params framedParams(const mellarin::test::OwnedMesh& mesh, int32_t width, int32_t height,
                               bool shadows);

}  // namespace mellarin_bench
