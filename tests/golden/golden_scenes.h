// The golden scene set: fixed scenes whose complete output buffers are pinned by digest.
#pragma once

#include <string>
#include <vector>

#include "mellarin_core.h"
#include "support/mesh_fixture.h"

namespace mellarin::test {

struct GoldenScene {
    std::string name;
    OwnedMesh mesh;
    kel_render_params params;
    std::string digest;  // SHA-256 of the rgba buffer followed by the 16-byte stats record
};

std::vector<GoldenScene> goldenScenes();

}  // namespace mellarin::test
