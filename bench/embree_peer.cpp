/*
 * Renders a mesh with Embree so that its time and picture can be set against the library's. A
 * render fills the background, builds a fresh scene from the mesh and then traces either single
 * rays or packets of eight. Embree only finds hits and occlusion: ray directions, shading and
 * pixel writing go through one HitShader, and the tracers add their counts to the PeerRun that is
 * returned. Without Embree compiled in, the same functions exist but report that no peer is
 * available.
 */
#include "bench/embree_peer.h"

#include <limits>

#include "math/color.h"
#include "math/pixel.h"
#include "render/hit_shader.h"

#if MELLARIN_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace mellarin_bench {

const char* peerConfigName(PeerConfig config) {
    switch (config) {
        case PeerConfig::kLowPackets:
            return "low/8";
        case PeerConfig::kMediumPackets:
            return "med/8";
        case PeerConfig::kMediumSingle:
            return "med/1";
        case PeerConfig::kCount:
            break;
    }
    // Reached for kCount and for any value outside the enumeration.
    return "?";
}

#if MELLARIN_BENCH_EMBREE

namespace {

using mellarin::HitShader;
using mellarin::Vec3;

// Returns a committed scene that the caller must release. The mesh is copied into buffers Embree
// allocates, and the quality is set on both the scene and its geometry before either is committed.
RTCScene buildScene(RTCDevice device, const mellarin::test::OwnedMesh& mesh, RTCBuildQuality q) {
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, q);
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(geom, q);
    const size_t vertices = mesh.positions.size() / 3;
    float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
    std::copy(mesh.positions.begin(), mesh.positions.end(), vb);
    uint32_t* ib = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), mesh.triangles()));
    std::copy(mesh.indices.begin(), mesh.indices.end(), ib);
    // The geometry has to be committed before the scene, whose own commit builds the BVH.
    rtcCommitGeometry(geom);
    // This is the scene's sole geometry, so the primID of a hit is the triangle's number in
    // mesh.indices, which is what the shader is given.
    rtcAttachGeometry(scene, geom);
    // The scene holds its own reference after the attach, so dropping this one does not free the
    // geometry.
    rtcReleaseGeometry(geom);
    rtcCommitScene(scene);
    return scene;
}

// Follows each pixel to its end before the next: primary ray, shading, shadow ray if wanted,
// write. Pixels that miss are not written, so the background must already be in rgba.
void traceSingle(RTCScene scene, const HitShader& shader, std::vector<uint8_t>& rgba,
                 PeerRun& run) {
    const Vec3 eye = shader.eye();
    const Vec3 light = shader.light();
    RTCIntersectContext primary_context;
    rtcInitIntersectContext(&primary_context);
    // A hint that neighbouring rays run alike; the single shadow rays below keep the default
    // context.
    primary_context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    RTCIntersectContext shadow_context;
    rtcInitIntersectContext(&shadow_context);
    for (int32_t y = 0; y < shader.height(); ++y) {
        for (int32_t x = 0; x < shader.width(); ++x) {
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
            // Embree leaves this field alone on a miss. The zero from the initialiser would read
            // as a hit on geometry 0, so it must be reset for each ray.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &primary_context, &rh);
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
            run.hit_pixels += 1;
            // After a hit, tfar holds the distance to it rather than the infinity set above.
            const HitShader::Pending pending =
                shader.shade(d, rh.hit.primID, rh.ray.tfar, rh.hit.u, rh.hit.v);
            // Stays false when the shader asks for no shadow ray, and such pixels do not count as
            // shadowed.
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
                // Embree reports an occluded ray by setting tfar to minus infinity, and leaves it
                // as it was otherwise.
                occluded = ray.tfar < 0.0f;
                run.shadowed_pixels += occluded ? 1 : 0;
            }
            shader.writeShaded(rgba.data(), x, y, pending, occluded);
        }
    }
}

// 4 x 2 pixel blocks: a packet of primary rays, then one packet of the block's shadow rays.
void tracePackets(RTCScene scene, const HitShader& shader, std::vector<uint8_t>& rgba,
                  PeerRun& run) {
    const Vec3 eye = shader.eye();
    const Vec3 light = shader.light();
    const int32_t w = shader.width(), h = shader.height();
    RTCIntersectContext primary_context;
    rtcInitIntersectContext(&primary_context);
    primary_context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    RTCIntersectContext shadow_context;
    rtcInitIntersectContext(&shadow_context);
    shadow_context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    for (int32_t y0 = 0; y0 < h; y0 += 2) {
        for (int32_t x0 = 0; x0 < w; x0 += 4) {
            // Embree reads -1 as an active lane and 0 as an idle one, and wants the 8-wide mask
            // and rays aligned to 32 bytes.
            alignas(32) int valid[8];
            alignas(32) RTCRayHit8 rh;
            Vec3 dirs[8];
            for (int32_t k = 0; k < 8; ++k) {
                // Lanes 0 to 3 are the upper row and 4 to 7 the lower: k = 6 is the pixel at x0 +
                // 2, y0 + 1.
                const int32_t x = x0 + (k & 3), y = y0 + (k >> 2);
                // Blocks may hang over the right and bottom edges. At width 10 the block at x0 = 8
                // keeps lanes 0, 1, 4 and 5 at most.
                valid[k] = (x < w && y < h) ? -1 : 0;
                // Idle lanes get a placeholder direction, so the shader is never asked about a
                // pixel outside the picture.
                const Vec3 d = valid[k] ? shader.primaryDirection(x, y) : Vec3{0.0f, 0.0f, 1.0f};
                dirs[k] = d;
                rh.ray.org_x[k] = eye.x;
                rh.ray.org_y[k] = eye.y;
                rh.ray.org_z[k] = eye.z;
                rh.ray.dir_x[k] = d.x;
                rh.ray.dir_y[k] = d.y;
                rh.ray.dir_z[k] = d.z;
                rh.ray.tnear[k] = HitShader::kRayMinT;
                rh.ray.tfar[k] = std::numeric_limits<float>::infinity();
                rh.ray.time[k] = 0.0f;
                rh.ray.mask[k] = 0xFFFFFFFFu;
                rh.ray.id[k] = static_cast<unsigned>(k);
                rh.ray.flags[k] = 0;
                // The packet is not zeroed when declared, so the hit IDs have to be reset in every
                // lane.
                rh.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
            }
            rtcIntersect8(valid, scene, &primary_context, &rh);
            // Filled just for lanes that hit; the last loop repeats the same test before reading
            // it.
            HitShader::Pending pending[8];
            alignas(32) int shadow_valid[8];
            alignas(32) RTCRay8 shadow;
            bool any_shadow = false;
            for (int32_t k = 0; k < 8; ++k) {
                // Cleared before the test below, so that a lane that is idle or missed also has a
                // defined mask.
                shadow_valid[k] = 0;
                if (!valid[k] || rh.hit.geomID[k] == RTC_INVALID_GEOMETRY_ID) continue;
                run.hit_pixels += 1;
                pending[k] = shader.shade(dirs[k], rh.hit.primID[k], rh.ray.tfar[k], rh.hit.u[k],
                                          rh.hit.v[k]);
                if (!pending[k].lit.needs_shadow_ray) continue;
                const Vec3 origin = pending[k].lit.shadow_origin;
                // Lanes left at 0 have no ray data in the shadow packet, and this mask is what
                // keeps Embree from tracing them.
                shadow_valid[k] = -1;
                any_shadow = true;
                shadow.org_x[k] = origin.x;
                shadow.org_y[k] = origin.y;
                shadow.org_z[k] = origin.z;
                shadow.dir_x[k] = light.x;
                shadow.dir_y[k] = light.y;
                shadow.dir_z[k] = light.z;
                shadow.tnear[k] = HitShader::kRayMinT;
                shadow.tfar[k] = HitShader::kShadowRayMaxT;
                shadow.time[k] = 0.0f;
                shadow.mask[k] = 0xFFFFFFFFu;
                shadow.id[k] = static_cast<unsigned>(k);
                shadow.flags[k] = 0;
            }
            // A block with no lit hit, or with shadows off, costs no shadow call.
            if (any_shadow) rtcOccluded8(shadow_valid, scene, &shadow_context, &shadow);
            for (int32_t k = 0; k < 8; ++k) {
                if (!valid[k] || rh.hit.geomID[k] == RTC_INVALID_GEOMETRY_ID) continue;
                bool occluded = false;
                if (shadow_valid[k]) {
                    // Counted by lane and not by packet, so the figure means the same as in
                    // traceSingle.
                    run.shadow_rays += 1;
                    occluded = shadow.tfar[k] < 0.0f;
                    run.shadowed_pixels += occluded ? 1 : 0;
                }
                shader.writeShaded(rgba.data(), x0 + (k & 3), y0 + (k >> 2), pending[k], occluded);
            }
        }
    }
}

}  // namespace

// Tells how the benchmark was compiled; renderWithPeer can still come back with available = false
// if no device can be made.
bool peerAvailable() {
    return true;
}

// rgba is not resized here, so the caller must pass it large enough for the whole picture.
PeerRun renderWithPeer(PeerConfig config, const mellarin::test::OwnedMesh& mesh,
                       const kel_render_params& params, std::vector<uint8_t>& rgba) {
    PeerRun run;
    // Limits Embree to one thread for the build as well as the rays.
    RTCDevice device = rtcNewDevice("threads=1,set_affinity=0");
    // Returns before anything is drawn, leaving rgba as it was.
    if (device == nullptr) return run;
    run.available = true;
    const HitShader shader(mesh.view(), params);
    // Has to come before tracing, as neither tracer writes a pixel whose primary ray misses.
    const mellarin::Rgb8 background = mellarin::rgb8FromFloats(params.background);
    for (int32_t y = 0; y < shader.height(); ++y) {
        for (int32_t x = 0; x < shader.width(); ++x)
            mellarin::writePixel(rgba.data(), shader.width(), x, y, background);
    }
    // Both medium configurations build the same way and differ only in how they trace.
    const RTCBuildQuality quality =
        config == PeerConfig::kLowPackets ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_MEDIUM;
    RTCScene scene = buildScene(device, mesh, quality);
    if (config == PeerConfig::kMediumSingle)
        traceSingle(scene, shader, rgba, run);
    else
        tracePackets(scene, shader, rgba, run);
    // Both references made in this call are dropped, so no BVH is carried over to the next one.
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return run;
}

#else

bool peerAvailable() {
    return false;
}
// Leaves rgba untouched and returns the defaults: available = false and all counts zero.
PeerRun renderWithPeer(PeerConfig, const mellarin::test::OwnedMesh&, const kel_render_params&,
                       std::vector<uint8_t>&) {
    return PeerRun{};
}

#endif

}  // namespace mellarin_bench
