#include "geometry/scene_query.h"

namespace mellarin {

// Triangle k uses entries 3k..3k+2 for every k with 3k + 2 < index_count; the loop runs in
// 64 bits so it cannot wrap for counts near 2^31 - 1, and trailing entries are never read.

bool closestHit(const MeshView& mesh, Vec3 origin, Vec3 direction, Rgb8 base_rgb, Hit* hit) {
    bool found = false;
    Hit best = emptyHit();
    const int64_t count = mesh.index_count;
    for (int64_t first = 0; first + 2 < count; first += 3) {
        const Triangle tri = buildTriangle(mesh, mesh.indices[first], mesh.indices[first + 1],
                                           mesh.indices[first + 2], base_rgb);
        Hit candidate = emptyHit();
        if (intersectTriangle(origin, direction, tri, &candidate)) {
            if (!found || candidate.t < best.t) {
                best = candidate;
                found = true;
            }
        }
    }
    if (found && hit != nullptr) {
        *hit = best;
    }
    return found;
}

bool anyHit(const MeshView& mesh, Vec3 origin, Vec3 direction, float max_t, Rgb8 base_rgb) {
    const int64_t count = mesh.index_count;
    for (int64_t first = 0; first + 2 < count; first += 3) {
        const Triangle tri = buildTriangle(mesh, mesh.indices[first], mesh.indices[first + 1],
                                           mesh.indices[first + 2], base_rgb);
        Hit candidate = emptyHit();
        if (intersectTriangle(origin, direction, tri, &candidate) && candidate.t < max_t) {
            return true;
        }
    }
    return false;
}

}  // namespace mellarin
