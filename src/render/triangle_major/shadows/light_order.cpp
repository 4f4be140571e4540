#include "render/triangle_major/shadows/light_order.h"

#include <cstddef>

#include "geometry/triangle.h"
#include "math/scalar.h"
#include "render/triangle_major/shadows/shadow_runs.h"
#include "render/triangle_major/shared/packed_states.h"

namespace mellarin {
namespace triangle_major {
namespace {

// The arrays start on a cache line of their own.
constexpr int64_t kAlignment = 64;
// Cells of the grid across the light: a side of at most 2^9, and about this many triangles a
// cell (finer cells cost a larger count array for little gain in the runs' boxes).
constexpr int32_t kMaxSideBits = 9;
constexpr uint32_t kTrianglesPerCell = 2;

unsigned char* alignedStart(unsigned char* room) {
    const auto address = reinterpret_cast<uintptr_t>(room);
    const uintptr_t aligned = (address + kAlignment - 1) / kAlignment * kAlignment;
    return room + (aligned - address);
}

// Bytes a triangle takes: its three indices copied, or its number in an order.
constexpr int64_t kCopyBytes = 12;
constexpr int64_t kOrderBytes = 4;

int64_t bytesFor(uint32_t triangles, int32_t side_bits, int64_t per_triangle) {
    const int64_t cells = int64_t{1} << (2 * side_bits);
    return kAlignment + 4 * cells + per_triangle * static_cast<int64_t>(triangles);
}

// The finest grid side, in bits, up to about kTrianglesPerCell triangles a cell, that `bytes`
// hold beside `per_triangle` bytes a triangle.
int32_t sideBits(uint32_t triangles, int64_t bytes, int64_t per_triangle) {
    int32_t side_bits = 0;
    while (side_bits < kMaxSideBits &&
           (uint64_t{1} << (2 * side_bits)) * kTrianglesPerCell < triangles &&
           bytesFor(triangles, side_bits + 1, per_triangle) <= bytes) {
        ++side_bits;
    }
    return side_bits;
}

// The extent of the box lo .. hi along a unit axis (lo > hi on an axis: an empty box, every
// coordinate 0).
void boxExtent(const double (&axis)[3], const float (&lo)[3], const float (&hi)[3], double* min,
               double* max) {
    double centre = 0.0;
    double half = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
        const double l = static_cast<double>(lo[i]);
        const double h = static_cast<double>(hi[i]);
        if (!(l <= h)) {
            *min = 0.0;
            *max = 0.0;
            return;
        }
        centre += axis[i] * (0.5 * (l + h));
        half += (axis[i] < 0.0 ? -axis[i] : axis[i]) * (0.5 * (h - l));
    }
    *min = centre - half;
    *max = centre + half;
}

// The position of cell (x, y) along the Hilbert curve over a 2^side_bits square.
uint32_t hilbertIndex(uint32_t x, uint32_t y, int32_t side_bits) {
    const uint32_t n = 1u << side_bits;
    uint32_t d = 0;
    for (uint32_t s = n / 2; s > 0; s /= 2) {
        const uint32_t rx = (x & s) != 0 ? 1u : 0u;
        const uint32_t ry = (y & s) != 0 ? 1u : 0u;
        d += s * s * ((3u * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = n - 1 - x;
                y = n - 1 - y;
            }
            const uint32_t t = x;
            x = y;
            y = t;
        }
    }
    return d;
}

struct CellGrid {
    double a0;
    double b0;
    double scale_a;
    double scale_b;
    int32_t top;
    int32_t side_bits;
};

// The cell of triangle k's first corner along the curve (any value will do for a triangle with
// a non-finite or wild corner: the order changes no answer). One corner of the three: the
// sort reads each triangle twice, and a triangle's cell matters only to the runs' boxes.
uint32_t curveCell(const MeshView& mesh, const double (&axis)[3][3], const CellGrid& grid,
                   uint32_t k) {
    const Vec3 p = readVec3(mesh.positions, mesh.position_count,
                            mesh.indices[static_cast<int64_t>(k) * 3], kDefaultPosition);
    const int32_t ca =
        clampedFloor((lightSpace(axis[kAcrossA], p) - grid.a0) * grid.scale_a, grid.top);
    const int32_t cb =
        clampedFloor((lightSpace(axis[kAcrossB], p) - grid.b0) * grid.scale_b, grid.top);
    return hilbertIndex(static_cast<uint32_t>(ca), static_cast<uint32_t>(cb), grid.side_bits);
}

}  // namespace

int64_t lightOrderMinBytes(uint32_t triangles) {
    return bytesFor(triangles, 0, kOrderBytes);
}

int64_t roomPastPackedStates(uint32_t triangles, int64_t pixels) {
    const int32_t bits = packedStateBits(triangles);
    return bits > kMaxPackedBits ? -1 : 4 * pixels - packedStateBytes(pixels, bits);
}

bool sortAcrossLight(const MeshView& mesh, uint32_t triangles, const double (&axis)[3][3],
                     const float (&lo)[3], const float (&hi)[3], unsigned char* room, int64_t bytes,
                     LightOrder* sorted) {
    if (bytes < lightOrderMinBytes(triangles)) {
        return false;
    }
    // The triples where they leave room for a grid at most one step coarser than an order's.
    const int32_t order_side = sideBits(triangles, bytes, kOrderBytes);
    const int64_t per_triangle =
        bytes >= bytesFor(triangles, order_side > 0 ? order_side - 1 : 0, kCopyBytes) ? kCopyBytes
                                                                                      : kOrderBytes;
    const int32_t side_bits = sideBits(triangles, bytes, per_triangle);
    double a_lo = 0.0;
    double a_hi = 0.0;
    double b_lo = 0.0;
    double b_hi = 0.0;
    boxExtent(axis[kAcrossA], lo, hi, &a_lo, &a_hi);
    boxExtent(axis[kAcrossB], lo, hi, &b_lo, &b_hi);
    const double side = static_cast<double>(1u << side_bits);
    const CellGrid grid{a_lo,
                        b_lo,
                        a_hi > a_lo ? side / (a_hi - a_lo) : 0.0,
                        b_hi > b_lo ? side / (b_hi - b_lo) : 0.0,
                        (1 << side_bits) - 1,
                        side_bits};

    unsigned char* start = alignedStart(room);
    uint32_t* place = reinterpret_cast<uint32_t*>(start);
    const uint32_t cells = 1u << (2 * side_bits);
    uint32_t* out = place + cells;
    for (uint32_t c = 0; c < cells; ++c) {
        place[c] = 0;
    }
    for (uint32_t k = 0; k < triangles; ++k) {
        place[curveCell(mesh, axis, grid, k)] += 1;
    }
    uint32_t next = 0;
    for (uint32_t c = 0; c < cells; ++c) {
        const uint32_t count = place[c];
        place[c] = next;
        next += count;
    }
    // Each triangle takes the next place of its cell: the places of a cell are consecutive and
    // the cells' runs do not overlap, so every triangle lands once and none is overwritten.
    sorted->mesh = mesh;
    sorted->order = nullptr;
    if (per_triangle == kCopyBytes) {
        for (uint32_t k = 0; k < triangles; ++k) {
            const int64_t at = static_cast<int64_t>(place[curveCell(mesh, axis, grid, k)]++) * 3;
            const int64_t from = static_cast<int64_t>(k) * 3;
            out[at] = mesh.indices[from];
            out[at + 1] = mesh.indices[from + 1];
            out[at + 2] = mesh.indices[from + 2];
        }
        sorted->mesh.indices = out;
        sorted->mesh.index_count = static_cast<int32_t>(static_cast<int64_t>(triangles) * 3);
        return true;
    }
    for (uint32_t k = 0; k < triangles; ++k) {
        out[place[curveCell(mesh, axis, grid, k)]++] = k;
    }
    sorted->order = out;
    return true;
}

}  // namespace triangle_major
}  // namespace mellarin
