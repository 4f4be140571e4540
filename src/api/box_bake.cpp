// The exported box summary.
#include "math/scalar.h"
#include "mellarin_core.h"

namespace mellarin {
namespace {

constexpr float kMinBoxDimension = 0.0001f;

// The bound goes first, so anything not above it, NaN included, gives the bound.
float halfExtent(float dimension) {
    return maxOf(kMinBoxDimension, dimension) * 0.5f;
}

}  // namespace
}  // namespace mellarin

extern "C" KEL_API kel_box_info kel_bake_box(float width, float height, float depth) {
    using namespace mellarin;
    const float hx = halfExtent(width);
    const float hy = halfExtent(height);
    const float hz = halfExtent(depth);
    kel_box_info info{};
    info.vertex_count = 24;
    info.triangle_count = 12;
    info.bounds_max[0] = hx;
    info.bounds_max[1] = hy;
    info.bounds_max[2] = hz;
    // Exact negations: only the sign bit changes.
    info.bounds_min[0] = -hx;
    info.bounds_min[1] = -hy;
    info.bounds_min[2] = -hz;
    return info;
}
