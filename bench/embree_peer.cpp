#include "embree_peer.h"

#include <limits>

#include "geometry/interpolate.h"
#include "math/color.h"
#include "math/pixel.h"
#include "render/camera.h"
#include "render/shading.h"

#if MELLARIN_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace mellarin_bench {

#if MELLARIN_BENCH_EMBREE

struct PeerDevice {
    RTCDevice device;
};

PeerDevice* createPeerDevice() {
    RTCDevice device = rtcNewDevice("threads=1,set_affinity=0");
    if (device == nullptr) return nullptr;
    return new PeerDevice{device};
}

void releasePeerDevice(PeerDevice* device) {
    if (device == nullptr) return;
    rtcReleaseDevice(device->device);
    delete device;
}

PeerRun renderWithPeer(PeerDevice* peer, const BenchMesh& mesh, const kel_render_params& params,
                       std::vector<uint8_t>& rgba) {
    using namespace mellarin;
    PeerRun run;
    if (peer == nullptr) return run;
    run.available = true;
    RTCDevice device = peer->device;
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertices = mesh.positions.size() / 3;
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
    std::copy(mesh.positions.begin(), mesh.positions.end(), vb);
    uint32_t* ib = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), mesh.triangles()));
    std::copy(mesh.indices.begin(), mesh.indices.end(), ib);
    rtcCommitGeometry(geom);
    rtcAttachGeometry(scene, geom);
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);

    const int32_t w = params.width;
    const int32_t h = params.height;
    const RenderSetup setup = setupCamera(params, w, h);
    const Rgb8 base = rgb8FromFloats(params.base_color);
    RTCIntersectContext primary_context;
    rtcInitIntersectContext(&primary_context);
    primary_context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    RTCIntersectContext shadow_context;
    rtcInitIntersectContext(&shadow_context);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Vec3 d = primaryDirection(setup, x, y, w, h);
            RTCRayHit rh{};
            rh.ray.org_x = setup.eye.x;
            rh.ray.org_y = setup.eye.y;
            rh.ray.org_z = setup.eye.z;
            rh.ray.dir_x = d.x;
            rh.ray.dir_y = d.y;
            rh.ray.dir_z = d.z;
            rh.ray.tnear = kMinHitT;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.mask = 0xFFFFFFFFu;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &primary_context, &rh);
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
            run.hit_pixels += 1;
            const uint32_t* tri = &mesh.indices[3 * static_cast<size_t>(rh.hit.primID)];
            Hit hit = emptyHit();
            hit.t = rh.ray.tfar;
            hit.u = rh.hit.u;
            hit.v = rh.hit.v;
            hit.tri = buildTriangle(mesh.positions.data(), static_cast<int32_t>(mesh.positions.size()),
                                    mesh.normals.data(), static_cast<int32_t>(mesh.normals.size()),
                                    mesh.colors.data(), static_cast<int32_t>(mesh.colors.size()),
                                    tri[0], tri[1], tri[2], base);
            const Vec3 normal = barycentricNormal(hit);
            float lambert = lambertTerm(normal, setup.light);
            if (setup.shadows_on && lambert > 0.0f) {
                const Vec3 origin = shadowRayOrigin(hitPoint(setup.eye, d, hit.t), normal);
                RTCRay ray{};
                ray.org_x = origin.x;
                ray.org_y = origin.y;
                ray.org_z = origin.z;
                ray.dir_x = setup.light.x;
                ray.dir_y = setup.light.y;
                ray.dir_z = setup.light.z;
                ray.tnear = kMinHitT;
                ray.tfar = kShadowMaxT;
                ray.mask = 0xFFFFFFFFu;
                rtcOccluded1(scene, &shadow_context, &ray);
                run.shadow_rays += 1;
                if (ray.tfar < 0.0f) {
                    lambert = 0.0f;
                    run.shadowed_pixels += 1;
                }
            }
            writePixel(rgba.data(), w, x, y, shadedColor(setup, hit, lambert));
        }
    }
    rtcReleaseScene(scene);
    return run;
}

#else

struct PeerDevice {};
PeerDevice* createPeerDevice() { return nullptr; }
void releasePeerDevice(PeerDevice*) {}
PeerRun renderWithPeer(PeerDevice*, const BenchMesh&, const kel_render_params&,
                       std::vector<uint8_t>&) {
    return PeerRun{};
}

#endif

}  // namespace mellarin_bench
