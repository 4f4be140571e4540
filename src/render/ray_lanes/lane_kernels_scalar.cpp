// The portable lane kernels: the walk's ray-triangle tests one ray at a time, with the terms
// that do not depend on the ray taken once per triangle by the walk's own operations.
#include "geometry/intersect.h"
#include "geometry/triangle.h"
#include "render/primary_terms.h"
#include "render/ray_lanes/lane_kernels.h"
#include "render/shading.h"
#include "render/shadow_terms.h"

namespace mellarin {
namespace ray_lanes {
namespace {

struct Corners {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
};

// The positions buildTriangle would give triangle k (entries first .. first + 2).
Corners cornersAt(const MeshView& mesh, int64_t first) {
    return Corners{
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first], kDefaultPosition),
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first + 1], kDefaultPosition),
        readVec3(mesh.positions, mesh.position_count, mesh.indices[first + 2], kDefaultPosition)};
}

uint32_t closestHitsScalar(const MeshView& mesh, Vec3 eye, const RayLanes& directions, int32_t n,
                           uint32_t* holder) {
    float best_t[kRayLanes] = {};
    uint32_t found = 0;
    const int64_t count = mesh.index_count;
    uint32_t k = 0;
    for (int64_t first = 0; first + 2 < count; first += 3, ++k) {
        const Corners c = cornersAt(mesh, first);
        const PrimaryTerms terms = primaryTerms(eye, c.p0, c.p1, c.p2);
        for (int32_t i = 0; i < n; ++i) {
            float t = 0.0f;
            if (!acceptPrimary(terms, Vec3{directions.x[i], directions.y[i], directions.z[i]},
                               &t)) {
                continue;
            }
            // closestHit's rule: the first hit unconditionally, later ones only when nearer.
            const uint32_t bit = 1u << i;
            if ((found & bit) == 0 || t < best_t[i]) {
                best_t[i] = t;
                holder[i] = k;
                found |= bit;
            }
        }
    }
    return found;
}

uint32_t anyHitsScalar(const MeshView& mesh, TriangleList triangles, Vec3 light,
                       const RayLanes& origins, int32_t n) {
    const uint32_t all = (1u << n) - 1u;
    uint32_t occluded = 0;
    for (int64_t j = 0; j < triangles.count && occluded != all; ++j) {
        const int64_t k = triangles.numbers != nullptr ? triangles.numbers[j] : j;
        const Corners c = cornersAt(mesh, k * 3);
        ShadowTerms terms;
        if (!shadowTerms(c.p0, c.p1, c.p2, light, &terms)) {
            continue;  // the determinant is the same for every shadow ray
        }
        for (int32_t i = 0; i < n; ++i) {
            if ((occluded & (1u << i)) == 0 &&
                shadowOccludes(terms, Vec3{origins.x[i], origins.y[i], origins.z[i]})) {
                occluded |= 1u << i;
            }
        }
    }
    return occluded;
}

Triangle positionsOf(const MeshView& mesh, uint32_t k) {
    const Corners c = cornersAt(mesh, static_cast<int64_t>(k) * 3);
    Triangle tri{};
    tri.pos0 = c.p0;
    tri.pos1 = c.p1;
    tri.pos2 = c.p2;
    return tri;
}

uint32_t takePixelsScalar(const Frame& frame, const PixelLanes& pixels, int32_t n,
                          uint32_t candidate, const uint32_t* holder, uint32_t held) {
    const MeshView& mesh = *frame.mesh;
    const Vec3 eye = frame.setup->eye;
    const Triangle tri = positionsOf(mesh, candidate);
    uint32_t take = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3 d =
            primaryDirection(*frame.setup, pixels.x[i], pixels.y[i], frame.width, frame.height);
        Hit hit = emptyHit();
        if (!intersectTriangle(eye, d, tri, &hit)) {
            continue;
        }
        if ((held >> i & 1u) != 0) {
            Hit held_hit = emptyHit();
            (void)intersectTriangle(eye, d, positionsOf(mesh, holder[i]), &held_hit);
            if (!(hit.t < held_hit.t)) {
                continue;
            }
        }
        take |= 1u << i;
    }
    return take;
}

}  // namespace

constexpr LaneKernels kScalarLaneKernels{closestHitsScalar, anyHitsScalar, takePixelsScalar};

const LaneKernels& scalarLaneKernels() {
    return kScalarLaneKernels;
}

}  // namespace ray_lanes
}  // namespace mellarin
