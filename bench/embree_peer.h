// The yardstick: the same primary rays (the library's own camera arithmetic) and the same
// shadow rays traced with Embree 3 on one thread, the BVH built inside every call because the
// library, being stateless, pays for everything in every call.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/bench_scenes.h"

namespace mellarin_bench {

struct PeerRun {
    bool available = false;
    int32_t hit_pixels = 0;
    int32_t shadowed_pixels = 0;
    int64_t shadow_rays = 0;  // shadow rays cast (hit pixels facing the light, shadows on)
};

// Opaque device handle, made once outside the timed calls (Embree's device owns its thread
// pool and allocators, which a host would keep).
struct PeerDevice;
PeerDevice* createPeerDevice();
void releasePeerDevice(PeerDevice* device);

// One render: scene and BVH construction, primary and shadow rays, shading into rgba (the
// library's own rays and shading, through render/hit_shader.h). Returns available = false without
// Embree.
PeerRun renderWithPeer(PeerDevice* device, const mellarin::test::OwnedMesh& mesh,
                       const kel_render_params& params, std::vector<uint8_t>& rgba);

}  // namespace mellarin_bench
