// The yardstick: the same primary rays (the library's own camera arithmetic) and the same
// shadow rays traced with Embree 3 on one thread, device, scene and BVH made inside every call
// because the library, being stateless, pays for everything in every call. Several of Embree's
// configurations are timed; the comparison is with the fastest.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/bench_scenes.h"

namespace mellarin_bench {

// How Embree builds and traces.
enum class PeerConfig {
    kLowPackets,     // low-quality BVH build, 8-ray packets over 4 x 2 pixel blocks (primary
                     // rays, then the shadow rays of the same block): its fastest one-shot form
    kMediumPackets,  // medium-quality BVH build, the same packets
    kMediumSingle,   // medium-quality BVH build, one ray at a time
    kCount
};
const char* peerConfigName(PeerConfig config);  // short, for tables: "low/8", "med/8", "med/1"

struct PeerRun {
    bool available = false;
    int32_t hit_pixels = 0;
    int32_t shadowed_pixels = 0;
    int64_t shadow_rays = 0;  // shadow rays cast (hit pixels facing the light, shadows on)
};

// True when the benchmark was built with Embree.
bool peerAvailable();

// One render: device, scene and BVH construction, primary and shadow rays, shading into rgba
// (the background first, then the library's own rays and shading through render/hit_shader.h).
// Returns available = false without Embree.
PeerRun renderWithPeer(PeerConfig config, const mellarin::test::OwnedMesh& mesh,
                       const kel_render_params& params, std::vector<uint8_t>& rgba);

}  // namespace mellarin_bench
