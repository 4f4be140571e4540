// Bounds over runs of consecutive triangles for shadow rays, in two levels: a pre-pass over the
// mesh cuts it into leaves of consecutive triangles and the leaves into groups, and keeps for
// each group its box in light space (across the light along two axes, and along it) with how
// far from it an accepted shadow ray can pass, and for each leaf its light-space box in 8-bit
// steps of its group's box ([exactness R1-R8]). A batch of shadow rays then streams only
// the leaves it may meet.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {

// Groups and leaves the stack holds; a mesh with more triangles uses longer leaves.
constexpr int32_t kShadowLeavesPerGroup = 24;
constexpr int32_t kMaxShadowGroups = 128;
constexpr int32_t kMaxShadowLeaves = kMaxShadowGroups * kShadowLeavesPerGroup;
// Directions a leaf's box across the light may be turned to: turn t has the axes
// u = cos(pi t / kShadowTurns) a + sin(pi t / kShadowTurns) b and v = -sin(..) a + cos(..) b.
constexpr int32_t kShadowTurns = 32;

// Light-space axes: across the light (a, b) and along it (l).
enum ShadowAxis : int32_t { kAcrossA = 0, kAcrossB = 1, kAlong = 2 };

// A leaf's box in steps of its group's grid: across_lo/hi along its turn's axes u and v (the
// turn that lines them up with the leaf's longest spread, so that a strip of triangles gets a
// thin box), and the highest of kShadowAlongSteps steps along the light (a triangle wholly
// behind every origin occludes none), which shares a byte with the turn. across_lo[0] >
// across_hi[0] marks a leaf no shadow ray can hit; otherwise across_lo[1] > across_hi[1] marks
// a leaf with a triangle whose reach has no usable bound (tested without the leaf's box).
struct ShadowLeaf {
    uint8_t turn_and_along;  // turn + 32 * along step
    uint8_t across_lo[2];
    uint8_t across_hi[2];
    // shadowLeafPerDistance(per_distance) bounds the reach_per_distance of its triangles.
    uint8_t per_distance;
};

constexpr int32_t kShadowAlongSteps = 7;
static_assert(kShadowTurns == 32 && kShadowAlongSteps < 8, "turn and along step share a byte");

inline int32_t leafTurn(const ShadowLeaf& leaf) {
    return leaf.turn_and_along & 31;
}

inline int32_t leafAlong(const ShadowLeaf& leaf) {
    return leaf.turn_and_along >> 5;
}

// The per-distance bounds a leaf can carry: 2^(code / 4 - 40) rounded up, for codes 0..254.
double shadowLeafPerDistance(int32_t code);

struct ShadowGroup {
    // The box in light space (kAcrossA, kAcrossB, kAlong) of the corners of the group's
    // triangles with a usable reach, rounded outwards to float; lo[0] > hi[0] for none.
    float lo[3];
    float hi[3];
    // An accepted ray from an origin within distance D (max-norm) of such a triangle passes
    // within reach_per_distance * D + reach of it, and meets its plane no further back than
    // reach_per_distance * D along the light.
    float reach_per_distance;
    float reach;
    // For every triangle of the group with its corners within the magnitude limits, any two
    // float evaluations of its corners' light-space coordinates (shadow_kernels.h) along a, b or
    // l lie within `spread` of one another [exactness R8].
    float spread;
    // Some leaf of the group holds a triangle without a usable reach.
    bool unbounded;
};

struct ShadowRuns {
    // Room for kMaxShadowGroups and kMaxShadowLeaves, set by the caller before building. Once
    // built, the leaves are read only by batches that stream leaf by leaf, and batches that
    // stream whole groups may have consecutive groups merged (ShadowWork).
    ShadowGroup* group;
    ShadowLeaf* leaf;
    int32_t count;             // groups
    int32_t leaves_per_group;  // kShadowLeavesPerGroup, or a multiple of it once merged
    int32_t leaf_count;
    uint32_t leaf_length;  // triangles per leaf, a multiple of 8 (the last may be shorter)
    // Sum over the axes of the largest magnitude of a tame corner: bounds |p|_1 of every
    // corner a bound covers.
    double magnitude;
    double axis[3][3];  // unit vectors a, b across the light, and the light's own unit vector l
    double turn[kShadowTurns][2];  // cosine and sine of each turn
};

// The bounds of [exactness R3] for one triangle with float edges e1, e2 (from
// positions within the magnitude limits): false when no shadow ray can hit it (|det| below
// the threshold for all of them); otherwise *per_distance and *reach, possibly infinite.
bool shadowReach(Vec3 e1, Vec3 e2, Vec3 light, double* per_distance, double* reach);

// The lateral widening for origins within max-norm distance `distance` of the triangle or
// group, and how far behind an origin its plane can be met.
inline double shadowDelta(double per_distance, double reach, double distance, double* behind) {
    *behind = per_distance * distance;
    return *behind + reach + (4e6 + 2.0 * *behind) * 1e-14;
}

// All ones where `b`, else zero.
inline uint32_t maskOf(bool b) {
    return 0u - static_cast<uint32_t>(b);
}

// The bits of the float next to a finite or infinite non-NaN f towards +infinity (or
// -infinity): away from zero adds one to the bits, towards it subtracts one (never past an
// infinity: f rounds a value); from either zero, the smallest subnormal of the sign going.
// Written with masks rather than selects or branches: batches ask for it with either outcome
// equally often, and compilers turn selects of this shape into branches.
inline uint32_t floatAfterBits(float f, uint32_t bits, bool up) {
    const uint32_t away =
        up ? 2u * static_cast<uint32_t>(f > 0.0f) - 1u : 1u - 2u * static_cast<uint32_t>(f > 0.0f);
    const uint32_t zero = maskOf(f == 0.0f);
    const uint32_t from_zero = up ? 0x00000001u : 0x80000001u;
    return ((bits + away) & ~zero) | (from_zero & zero);
}

// The largest float at most `value` (non-NaN), and the smallest at least it.
inline float floatDown(double value) {
    float f = static_cast<float>(value);
    uint32_t bits = 0;
    __builtin_memcpy(&bits, &f, sizeof(bits));
    const uint32_t take = maskOf(static_cast<double>(f) > value);
    bits = (bits & ~take) | (floatAfterBits(f, bits, false) & take);
    __builtin_memcpy(&f, &bits, sizeof(bits));
    return f;
}
inline float floatUp(double value) {
    float f = static_cast<float>(value);
    uint32_t bits = 0;
    __builtin_memcpy(&bits, &f, sizeof(bits));
    const uint32_t take = maskOf(static_cast<double>(f) < value);
    bits = (bits & ~take) | (floatAfterBits(f, bits, true) & take);
    __builtin_memcpy(&f, &bits, sizeof(bits));
    return f;
}

// floor(at) clamped to [0, top], NaN to 0: for at in (0, top) the conversion's truncation is
// its floor, and outside that range the floor is at most 0 or at least top exactly when at is
// (no libm call for the floor on targets without a rounding instruction, and no conversion of a
// NaN or an out-of-range value). Clamped by selects, which the compilers make branch-free: the
// values asked for fall either side of a clamp about equally often.
inline int32_t clampedFloor(double at, int32_t top) {
    const double above = at > 0.0 ? at : 0.0;
    const double limit = static_cast<double>(top);
    return static_cast<int32_t>(above < limit ? above : limit);
}

// x . axis in double (the computed value is within 1e-15 |x|_1 of the exact one).
inline double lightSpace(const double (&axis)[3], Vec3 v) {
    return axis[0] * static_cast<double>(v.x) + axis[1] * static_cast<double>(v.y) +
           axis[2] * static_cast<double>(v.z);
}

// Fills the groups and leaves for `triangles` triangles, taken in `order` (triangleAt: null for
// the index order), every triangle's corners read as the walk reads them; triangles outside the
// magnitude limits are left out of the bounds (the caller tests them on their own), as are
// triangles no shadow ray can hit (|det| below the threshold). `lo` and `hi` bound every corner of
// every triangle within the magnitude limits.
void buildShadowRuns(const MeshView& mesh, const uint32_t* order, uint32_t triangles, Vec3 light,
                     const float (&lo)[3], const float (&hi)[3], const Kernels& kernels,
                     ShadowRuns* runs);

// A batch's origins in light space: for each axis k, every origin o has its exact o . axis[k]
// within [lo[k], hi[k]], and |o|_1 <= magnitude.
struct LightSpaceBox {
    double lo[3];
    double hi[3];
    double magnitude;
};

// What a group's test gives its leaves: the widening for every triangle of the group against
// every origin of the batch (as shadowDelta gives it, and as [exactness R5] widens it), how far
// behind an origin it can be met, and the steps of the group's grids a leaf must reach to stay in.
struct GroupReach {
    double delta;
    double behind;
    double widen;
    // A bound on the max-norm distance from any origin to any point of the group's box (step
    // 4), for the bounds of a subset of its triangles with a smaller reach_per_distance.
    double distance;
    int32_t along_lo;  // a leaf stays when along_lo <= its along step,
    // and, for a leaf of turn t (once bit t of `known` is set), when across[t][k] <= its hi
    // step and its lo step <= across[t][2 + k] on both of the turn's axes k
    uint32_t known;
    int16_t across[kShadowTurns][4];
    // The group's grid and the batch's box along the axes of the turn last asked for
    // (leafMayOcclude), -1 for none yet.
    int32_t box_turn;
    double grid_origin[2];
    double grid_step[2];
    LightSpaceBox turned;
};

// False only when no ray with an origin in `origins` along the light can be accepted by a
// triangle of group g with a usable reach with t < kShadowMaxT; when true, fills *reach.
bool groupMayOcclude(const ShadowRuns& runs, int32_t g, const LightSpaceBox& origins,
                     GroupReach* reach);

// Whether a leaf with a usable box of group g stays in on the group's bound (groupMayOcclude
// filled `reach` and kept the group); leafMayOcclude then tests it on its own.
bool leafInGroupReach(const ShadowRuns& runs, int32_t g, const ShadowLeaf& leaf,
                      const LightSpaceBox& origins, GroupReach* reach);

// False only when no ray with an origin in `origins` can be accepted by a triangle of leaf j
// (with a usable box, in group g, which groupMayOcclude kept) with t < kShadowMaxT; when true,
// *delta and *behind bound it as groupMayOcclude's do, for the leaf's triangles.
bool leafMayOcclude(const ShadowRuns& runs, int32_t g, int32_t j, const LightSpaceBox& origins,
                    GroupReach* reach, double* delta, double* behind);

// The footprint `footprint` (of the footprint cull, shadow_kernels.h) widened by a group's
// spread, for the first corners alone (shadowNear): a triangle of the group, within the
// magnitude limits, whose first corner misses it is dropped by the footprint cull.
triangle_major::ShadowFootprint firstCornerFootprint(
    const triangle_major::ShadowFootprint& footprint, float spread);

inline bool leafEmpty(const ShadowLeaf& leaf) {
    return leaf.across_lo[0] > leaf.across_hi[0];
}

inline bool leafUnbounded(const ShadowLeaf& leaf) {
    return !leafEmpty(leaf) && leaf.across_lo[1] > leaf.across_hi[1];
}

}  // namespace triangle_major
}  // namespace mellarin
