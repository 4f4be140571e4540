// Portable kernels: the culls evaluate the shared interval enclosures one triangle at a time,
// and the exact tests call intersectTriangle itself, so this path is the walk's own arithmetic.
#include "geometry/intersect.h"
#include "render/shading.h"
#include "render/triangle_major/shadows/shadow_kernels.h"

namespace mellarin {
namespace triangle_major {
namespace scalar_lanes {

using V = float;
using M = bool;
#define MELLARIN_LANE_FN

// Lane operations on one float. No operand is ever NaN here (see interval_cull.inl), so the
// plain selections are exact minimum and maximum.
inline V vset(float x) {
    return x;
}
inline V vadd(V a, V b) {
    return a + b;
}
inline V vsub(V a, V b) {
    return a - b;
}
inline V vmul(V a, V b) {
    return a * b;
}
inline V vdiv(V a, V b) {
    return a / b;
}
inline V vfma(V a, V b, V c) {
    return std::fma(a, b, c);
}
inline V vmin(V a, V b) {
    return b < a ? b : a;
}
inline V vmax(V a, V b) {
    return a < b ? b : a;
}
inline V vneg(V a) {
    return -a;
}
inline M vlt(V a, V b) {
    return a < b;
}
inline M vgt(V a, V b) {
    return a > b;
}
inline M vge(V a, V b) {
    return a >= b;
}
inline V vsel(M m, V a, V b) {
    return m ? a : b;
}
inline M mand(M a, M b) {
    return a && b;
}
inline M mor(M a, M b) {
    return a || b;
}

#include "render/triangle_major/shadows/interval_cull.inl"

#undef MELLARIN_LANE_FN

inline IvVec boxInterval(const Box3& box) {
    return IvVec{Iv{box.lo[0], box.hi[0]}, Iv{box.lo[1], box.hi[1]}, Iv{box.lo[2], box.hi[2]}};
}

inline VVec laneVec(const float (&v)[3][kLanes], int32_t lane) {
    return VVec{v[0][lane], v[1][lane], v[2][lane]};
}

}  // namespace scalar_lanes

namespace {

// One lane of a block's x, y, z rows.
Vec3 laneCorner(const float (&v)[3][kLanes], int32_t lane) {
    return Vec3{v[0][lane], v[1][lane], v[2][lane]};
}

}  // namespace

uint32_t shadowPrecomputeScalar(ShadowBlock& block, Vec3 light) {
    uint32_t alive = 0;
    for (int32_t lane = 0; lane < block.count; ++lane) {
        const Vec3 p0 = laneCorner(block.p0, lane);
        const Vec3 p1 = laneCorner(block.p1, lane);
        const Vec3 p2 = laneCorner(block.p2, lane);
        const Vec3 edge1 = sub(p1, p0);
        const Vec3 edge2 = sub(p2, p0);
        const Vec3 pvec = cross(light, edge2);
        const float det = dot(edge1, pvec);
        const Vec3* sources[3] = {&edge1, &edge2, &pvec};
        float(*targets[3])[kLanes] = {block.e1, block.e2, block.pv};
        for (int32_t k = 0; k < 3; ++k) {
            targets[k][0][lane] = sources[k]->x;
            targets[k][1][lane] = sources[k]->y;
            targets[k][2][lane] = sources[k]->z;
        }
        block.inv_det[lane] = 1.0f / det;
        if (!(absolute(det) < kDeterminantEpsilon)) {
            alive |= 1u << lane;
        }
    }
    return alive;
}

uint32_t shadowCullScalar(const ShadowBlock& block, const Box3& origins, Vec3 light) {
    using namespace scalar_lanes;
    const IvVec o = boxInterval(origins);
    const VVec l{light.x, light.y, light.z};
    uint32_t mask = 0;
    for (int32_t lane = 0; lane < block.count; ++lane) {
        const bool misses = shadowMissesAll(laneVec(block.p0, lane), laneVec(block.e1, lane),
                                            laneVec(block.e2, lane), laneVec(block.pv, lane),
                                            block.inv_det[lane], o, l);
        if (!misses) {
            mask |= 1u << lane;
        }
    }
    return mask;
}

}  // namespace triangle_major
}  // namespace mellarin
