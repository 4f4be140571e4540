// Which pixels a triangle can cover: four linear forms in pixel coordinates, each with a margin
// proven to contain every pixel whose primary ray intersectTriangle accepts (the proof is in
// [exactness F1-F5]), and the rows they can cover.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "render/camera.h"
#include "render/primary_terms.h"

namespace mellarin {
namespace triangle_major {

// What the camera contributes to every footprint, derived once per call.
struct ScreenFrame {
    double forward[3];
    double right[3];
    double up[3];
    double half_width;
    double half_height;
    int32_t width;
    int32_t height;
    double along_bound[3];  // S_i: bound on |component i| of the unnormalised ray direction
    double length_bound;    // bound on the length of the unnormalised ray direction
    // n . A*(x, y) = c + a x + b y: a = (n . right) x_scale, b = -(n . up) y_scale,
    // c = n . forward + (n . right) c_right + (n . up) c_up.
    double x_scale;  // 2 hw / w
    double y_scale;  // 2 hh / h, taken with -(n . up)
    double c_right;  // (1 / w - 1) hw
    double c_up;     // (1 - 1 / h) hh
    // Where a corner falls in pixel coordinates, roughly: v . project_right / (v . forward) +
    // project_x0 for v = corner - eye, and y likewise. Only a guess at a point inside and at
    // the rows [exactness F5]; nothing depends on its accuracy.
    double project_right[3];
    double project_up[3];
    double project_x0;
    double project_y0;
};

// False when the camera lies outside what the footprint proof covers (a basis far from
// orthonormal, a field of view so wide that the ray direction can come near zero); the caller
// then uses the walk.
bool makeScreenFrame(const RenderSetup& setup, int32_t width, int32_t height, ScreenFrame* frame);

// A triangle's footprint: pixel (x, y) may be accepted only if, for every k,
// c[k] + a[k] * x + b[k] * y >= 0 (margins included). Rows outside [row_first, row_last]
// are proven empty.
struct Footprint {
    double a[4];
    double b[4];
    double c[4];
    double inv_a[4];  // 1 / a[k], or 0 where a[k] == 0
    int32_t row_first;
    int32_t row_last;
};

// False when no primary ray can pass the test at all (tnum == 0, or a determinant that can
// never reach kDeterminantEpsilon), or when no row of the picture can be covered. `terms` must
// come from positions and an eye within kMaxCoordinate.
bool makeFootprint(const ScreenFrame& frame, const PrimaryTerms& terms, Vec3 eye, Vec3 p0, Vec3 p1,
                   Vec3 p2, Footprint* footprint);

// The columns [*first, *last] of row y that the footprint may cover, clamped to the picture;
// false when there are none.
bool rowSpan(const Footprint& footprint, int32_t width, int32_t y, int32_t* first, int32_t* last);

}  // namespace triangle_major
}  // namespace mellarin
