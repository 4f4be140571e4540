// Bounds over runs of consecutive triangles for shadow rays: a pre-pass over the mesh keeps,
// for each run, the box of its corners and how far from it an accepted shadow ray can pass
// (proof in shadow_runs.cpp), so that a batch of shadow rays only streams the runs it may meet.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/vec3.h"
#include "render/accel_kernels.h"

namespace mellarin {
namespace triangle_major {

// Runs the stack holds; a mesh with more triangles uses longer runs.
constexpr int32_t kMaxShadowRuns = 1024;

struct ShadowRun {
    // Box of the corners of the run's triangles that shadow rays can hit, in steps of the
    // runs' grid (ShadowRuns::origin, step): lo rounded down, hi up; lo > hi for none.
    uint16_t lo[3];
    uint16_t hi[3];
    // An accepted ray from an origin within distance D (max-norm) of the box passes within
    // reach_per_distance * D + reach of the box, and meets the triangle's plane no further
    // back than reach_per_distance * D along the light.
    float reach_per_distance;
    float reach;
};

struct ShadowRuns {
    ShadowRun run[kMaxShadowRuns];
    int32_t count;
    uint32_t run_length;  // triangles per run (the last run may be shorter)
    double origin[3];     // the grid of the runs' boxes: the box of every tame corner,
    double step[3];       // cut into 65535 steps per axis
    double axis_a[3];     // unit vectors across the light, and the light's own unit vector
    double axis_b[3];
    double axis_l[3];
};

// The bounds of step 3 of shadow_runs.cpp for one triangle with float edges e1, e2 (from
// positions within the magnitude limits): false when no shadow ray can hit it (|det| below
// the threshold for all of them); otherwise *per_distance and *reach, possibly infinite.
bool shadowReach(Vec3 e1, Vec3 e2, Vec3 light, double* per_distance, double* reach);

// The lateral widening for origins within max-norm distance `distance` of the triangle or
// run, and how far behind an origin its plane can be met.
inline double shadowDelta(double per_distance, double reach, double distance, double* behind) {
    *behind = per_distance * distance;
    return *behind + reach + (4e6 + 2.0 * *behind) * 1e-14;
}

// Fills the runs for `triangles` triangles (every triangle's corners read as the walk reads
// them); triangles outside the magnitude limits are left out of the bounds (the caller tests
// them on their own), as are triangles no shadow ray can hit (|det| below the threshold).
// `lo` and `hi` bound every corner of every triangle within the magnitude limits.
void buildShadowRuns(const MeshView& mesh, uint32_t triangles, Vec3 light, const float (&lo)[3],
                     const float (&hi)[3], ShadowRuns* runs);

// False only when no ray with an origin in `origins` along the light can be accepted by a
// triangle of run r with t < kShadowMaxT. When true, *delta bounds, for every triangle of the
// run and every such origin, how far from the triangle an accepted ray meets its plane, plus
// the (4e6 + 2 m_t) 1e-14 term of step 4 (infinite when the run has no usable bound).
// *behind bounds how far behind such an origin (along the light) an accepted ray can meet the
// plane.
bool runMayOcclude(const ShadowRuns& runs, int32_t r, const accel::Box3& origins, double* delta,
                   double* behind);

}  // namespace triangle_major
}  // namespace mellarin
