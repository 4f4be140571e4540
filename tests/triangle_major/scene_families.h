// Seeded scenes for the differential tests: each family stresses one way in which a fast
// renderer (culling, footprints, per-pixel state) could part from the per-ray walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mellarin_core.h"
#include "render/render_plan.h"
#include "support/mesh_fixture.h"

namespace mellarin_test {

enum class Family {
    kSoup,              // random triangles of all sizes and orientations
    kSphere,            // a closed mesh with smooth normals and colours, seen from outside
    kSlivers,           // triangles whose |det| sits near the 1e-7 threshold
    kGrazing,           // corners placed exactly on the rays through pixel centres and group edges
    kTinyCoords,        // a scene scaled down to about 1e-4
    kHugeCoords,        // a scene scaled up to about 1e6 (still under the magnitude limits)
    kEyeInside,         // the eye inside a closed mesh; triangles behind it and across its plane
    kFovExtremes,       // fields of view from a thousandth of a degree to beyond 180
    kCoincident,        // duplicated triangles with different colours (ties in t)
    kBadIndices,        // indices past the arrays, short normal and colour arrays
    kNonFinite,         // NaN and infinities in positions, camera, light (the walk's path)
    kBeyondLimits,      // finite coordinates above the magnitude limits everywhere
    kFarOccluders,      // occluders around the 1e6 shadow distance
    kOddSizes,          // 1 x 1, 1 x N, N x 1 and sizes that are no multiple of eight pixels
    kDegenerateCamera,  // eye on the target, up along the view, zero light
    kManyTriangles,     // many small triangles over few pixels; triangle numbers past 65536
    kEyePlane,          // triangles across and behind the eye plane, corners on the picture's edges
    kGrazingSlivers,    // slivers at the determinant threshold seen almost edge-on
    kOverlappingTies,   // coplanar overlaps and duplicates with other colours, in shuffled order
    kShuffled,          // a closed mesh whose triangles come in random order, corners rotated
    kWildVertices,      // NaN, infinite and huge values in a few used and many unused vertices
    kLargePicture,      // pictures of millions of pixels, rows and columns far past 2^16
    kScaledTies,        // small triangles and copies scaled by powers of two: exact ties in t
    kLumpy,             // lumpy parts with overhangs that shadow one another (support/lumpy_mesh.h)
    kCount
};

const char* familyName(Family family);

// The mesh's claims carry what the call is told beyond the arrays themselves: short or
// negative counts (bad_indices) and normals or colours left out.
struct Scene {
    mellarin::test::OwnedMesh mesh;
    kel_render_params params{};
};

enum class SceneVariant {
    kAsIs,
    // The same scene without what makes it hard for the magnitude limits: no non-finite or
    // wild values (tame ones drawn from the same numbers instead) and no scaling of the whole
    // scene (tiny, huge and beyond-limit coordinates), for comparing what those cost.
    kCleanCounterpart,
};

Scene makeScene(Family family, uint64_t seed, SceneVariant variant = SceneVariant::kAsIs);

struct Comparison {
    std::string difference;       // empty when every path agreed byte for byte
    bool triangle_major = false;  // the exported call's plan took the triangle-major renderer
    int32_t hit_pixels = 0;
    int32_t shadowed_pixels = 0;
};

// Renders the scene with the walk and with every other path (the exported call, the
// triangle-major renderer and the lane walk, each forced, with the scalar kernel tables and,
// where the CPU has them, with the AVX2 tables; each through the exported call's frame) into
// buffers with guard bytes after the image, and compares pixels, guard bytes and counters.
Comparison compareWithWalk(const Scene& scene);

// The plan the frame makes for the scene (into a buffer of its own: no overlap) from `request`.
mellarin::RenderPlan planFor(const Scene& scene, mellarin::RenderPlan request = {});

}  // namespace mellarin_test
