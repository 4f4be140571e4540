// The triangle-major renderer: the walk's pixels and counters, found by taking each triangle
// to the few pixels its proven footprint covers, instead of each pixel's ray to every triangle.
#pragma once

#include <cstdint>

#include "geometry/mesh_view.h"
#include "math/color.h"
#include "mellarin_core.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/render_plan.h"
#include "render/triangle_major/shared/kernels.h"

namespace mellarin {
namespace triangle_major {

// True when the renderer takes the call: a camera inside what the footprint proof covers
// (makeScreenFrame), an eye within the magnitude limits, a light within them or with a NaN
// component (no shadow rays), and at most kMaxWildTriangles triangles with a corner that is
// non-finite or beyond kMaxCoordinate; or a camera whose every ray direction has a NaN
// component (every pixel is then the first triangle's). Asked by planRender only.
bool takesCall(const MeshView& mesh, const RenderSetup& setup, int32_t width, int32_t height);

struct ScreenFrame;

// The box of the corners that the shadow stage is given: its bounds take their slack from the
// box's magnitude, and the light order its extent from the box.
struct CornerBox {
    float lo[3];
    float hi[3];
};

// Visibility of an accepted call whose camera makeScreenFrame covers (`screen`): each pixel's
// holder into the pixel states of frame.rgba, the wild triangles in increasing order into
// wild[] (room for kMaxWildTriangles), and, when the call's shadows are on, the box of the
// corners of every triangle that is not wild (every whole index triple; a corner its index
// leaves outside the positions is (0, 0, 0)), from kMaxCoordinate and -kMaxCoordinate
// inwards, taken triangle by triangle and corner by corner with minOf and maxOf, so that even
// the signs of its zeros are fixed. Without wild vertices the box grows on the way through the
// visibility batches; otherwise the pass that lists the wild triangles makes it.
void coverTrianglesWithBox(const Frame& frame, const ScreenFrame& screen, uint32_t* wild,
                           int32_t* wild_count, CornerBox* box);

// Paints the hit pixels of an accepted call that takesCall exactly as the walk does, with the
// frame's kernel tables (both set; `sorted` and `packed` null). The output buffer must not
// overlap the mesh arrays or the parameter record: its content during the call is working
// state. Every pixel starts as the frame's fill of its background; the held ones are painted
// over it. `shadows` says how the shadow batches take the triangles (every way gives the same
// bytes). Works on the stack only: no heap, no state, no threads.
void renderTriangleMajor(const Frame& frame, ShadowStrategy shadows);

}  // namespace triangle_major
}  // namespace mellarin
