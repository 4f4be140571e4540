// The mesh's triangles re-ordered across the light, for the shadow batches of a mesh whose
// index order has no locality. A batch finds its triangles through bounds over runs of
// consecutive triangles (shadow_runs.h); in an order without locality every run spans the whole
// mesh and each batch streams every triangle. Sorted along a curve across the light, the runs
// become small patches and a batch meets only the few near its origins.
//
// Why the answers stay the walk's: the sorted triples or numbers hold each triangle exactly once
// (a counting sort gives each triangle its own place), its indices unchanged, so the shadow
// batches see the same triangles, read as the walk reads them; a shadow ray's answer is whether
// any of them accepts it, which does not depend on the order.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"

namespace mellarin {
namespace triangle_major {

// The mean leaf cover (meanLeafCover, shadow_batch.h) from which a call sorts the triangles across
// the light. Sorting costs a pass over the pixels, a second shading pass and two over the
// triangles: a shuffled sphere (0.86) took 0.6 of the time at 1024 x 1024 with it, the bunny in its
// file's order (0.36) 1.3 times as long.
constexpr double kLightOrderCover = 0.5;

// The bytes sortAcrossLight needs at least for `triangles` triangles.
int64_t lightOrderMinBytes(uint32_t triangles);

// The bytes of an output buffer of `pixels` pixels that packing their states for `triangles`
// triangles frees (packed_states.h), or -1 where the fields would be too wide.
int64_t roomPastPackedStates(uint32_t triangles, int64_t pixels);

// The triangles in light order, as the shadow batches read them: through `order` (triangleAt,
// kernels.h) from `mesh`, the caller's; or, with a null order, in index order from `mesh`, a
// copy of the caller's with the index triples sorted.
struct LightOrder {
    MeshView mesh;
    const uint32_t* order;
};

// Writes into `room` (`bytes` bytes, any alignment) the first `triangles` triangles of `mesh`
// sorted by the cell, along a Hilbert curve over a grid across the light (axis[kAcrossA] and
// axis[kAcrossB] of the shadow runs' axes, shadow_runs.h), of their first corners
// (lo .. hi bounding every tame corner): their index triples where the room holds them (reading
// them in sequence costs less than through an order), else their numbers; and fills *sorted.
// False, writing nothing, when `bytes` is below lightOrderMinBytes(triangles). The grid is as
// fine as the room left allows, up to about two triangles a cell.
bool sortAcrossLight(const MeshView& mesh, uint32_t triangles, const double (&axis)[3][3],
                     const float (&lo)[3], const float (&hi)[3], unsigned char* room, int64_t bytes,
                     LightOrder* sorted);

}  // namespace triangle_major
}  // namespace mellarin
