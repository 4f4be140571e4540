/*
 * Renders a mesh with Embree as the ray tracer while HitShader supplies the rays and the shading,
 * so a timing comparison differs in the tracing and not in the picture's arithmetic. The device is
 * created once and passed to each render, which builds its own scene, traces pixel by pixel and
 * releases the scene again. A build without Embree keeps the same functions, and callers recognise
 * it by a null device and by available being false.
 */
#include "bench/embree_peer.h"

#include <limits>

#include "render/hit_shader.h"

#if MELLARIN_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace mellarin_bench {

#if MELLARIN_BENCH_EMBREE

struct PeerDevice {
    RTCDevice device;
};

PeerDevice* createPeerDevice() {
    // One thread covers the BVH build as well, which Embree would otherwise spread over the cores.
    RTCDevice device = rtcNewDevice("threads=1,set_affinity=0");
    if (device == nullptr) return nullptr;
    return new PeerDevice{device};
}

void releasePeerDevice(PeerDevice* device) {
    if (device == nullptr) return;
    rtcReleaseDevice(device->device);
    delete device;
}

// The caller sizes rgba for the whole picture beforehand; it is neither resized nor cleared here.
PeerRun renderWithPeer(PeerDevice* peer, const mellarin::test::OwnedMesh& mesh,
                       const kel_render_params& params, std::vector<uint8_t>& rgba) {
    using mellarin::HitShader;
    using mellarin::Vec3;
    PeerRun run;
    if (peer == nullptr) return run;
    run.available = true;
    RTCDevice device = peer->device;
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertices = mesh.positions.size() / 3;
    // Embree allocates this buffer and the index buffer and frees them with the geometry, so the
    // copying counts towards the cost of a render.
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
    std::copy(mesh.positions.begin(), mesh.positions.end(), vb);
    uint32_t* ib = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), mesh.triangles()));
    std::copy(mesh.indices.begin(), mesh.indices.end(), ib);
    // The buffers must be filled before this commit, and the geometry committed and attached
    // before the scene is, because the scene commit builds the BVH from them.
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    // Drops only the local reference; the scene holds its own and keeps the geometry alive.
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);

    const HitShader shader(mesh.view(), params);
    const int32_t w = shader.width();
    const int32_t h = shader.height();
    const Vec3 eye = shader.eye();
    const Vec3 light = shader.light();
    RTCIntersectContext primary_context;
    rtcInitIntersectContext(&primary_context);
    // Neighbouring primary rays run almost alike, which this hint lets Embree exploit. The shadow
    // context keeps the defaults.
    primary_context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    RTCIntersectContext shadow_context;
    rtcInitIntersectContext(&shadow_context);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Vec3 d = shader.primaryDirection(x, y);
            RTCRayHit rh{};
            rh.ray.org_x = eye.x;
            rh.ray.org_y = eye.y;
            rh.ray.org_z = eye.z;
            rh.ray.dir_x = d.x;
            rh.ray.dir_y = d.y;
            rh.ray.dir_z = d.z;
            rh.ray.tnear = HitShader::kRayMinT;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.mask = 0xFFFFFFFFu;
            // Embree writes this field only on a hit, so the preset value is what identifies a
            // miss below.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &primary_context, &rh);
            // A missed pixel keeps whatever rgba held before the call.
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
            run.hit_pixels += 1;
            // After a hit tfar holds the distance. As the scene has a single geometry, primID is
            // directly the triangle's position in the mesh's index list.
            const HitShader::Pending pending =
                shader.shade(d, rh.hit.primID, rh.ray.tfar, rh.hit.u, rh.hit.v);
            bool occluded = false;
            if (pending.lit.needs_shadow_ray) {
                const Vec3 origin = pending.lit.shadow_origin;
                RTCRay ray{};
                ray.org_x = origin.x;
                ray.org_y = origin.y;
                ray.org_z = origin.z;
                ray.dir_x = light.x;
                ray.dir_y = light.y;
                ray.dir_z = light.z;
                ray.tnear = HitShader::kRayMinT;
                ray.tfar = HitShader::kShadowRayMaxT;
                ray.mask = 0xFFFFFFFFu;
                rtcOccluded1(scene, &shadow_context, &ray);
                run.shadow_rays += 1;
                // An occluded ray comes back with tfar set to minus infinity; otherwise tfar is
                // left as it was.
                occluded = ray.tfar < 0.0f;
                run.shadowed_pixels += occluded ? 1 : 0;
            }
            shader.writeShaded(rgba.data(), x, y, pending, occluded);
        }
    }
    // Frees the BVH and the geometry with it, while the device stays for the next render.
    rtcReleaseScene(scene);
    return run;
}

#else

struct PeerDevice {};
PeerDevice* createPeerDevice() {
    return nullptr;
}
void releasePeerDevice(PeerDevice*) {}
PeerRun renderWithPeer(PeerDevice*, const mellarin::test::OwnedMesh&, const kel_render_params&,
                       std::vector<uint8_t>&) {
    return PeerRun{};
}

#endif

}  // namespace mellarin_bench
