// Automatic camera framing: where to put the eye so that the whole model fills the picture.
//
// Pure arithmetic, no I/O. Everything runs in double precision and is converted to float only
// when a caller fills kel_render_params, so the same positions always give the same camera and
// therefore the same bytes from the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mellarin {

// Direction of the eye seen from the model, in degrees, in a y-up frame.
struct ViewAngles {
    double azimuth_deg = 45.0;    // around +y, 0 looks from +z, 90 from +x
    double elevation_deg = 30.0;  // above the horizontal plane, 90 looks straight down
};

// A pinhole camera in double precision, ready to be narrowed into kel_render_params.
struct FramedCamera {
    double eye[3] = {0, 0, 0};
    double target[3] = {0, 0, 0};
    double up[3] = {0, 1, 0};
    double fov_deg = 45.0;
};

// Named views: front, back, right, left, top, bottom, iso. Returns false for any other name.
bool viewAnglesFromName(const std::string& name, ViewAngles* out);

// Frames the mesh: the bounding sphere around the box centre of the positions that the
// triangles reference (every position when index_count is 0) fits the narrower of the two
// fields of view with a 10 % margin. An index past the end of positions stands for (0, 0, 0),
// as it does in the library. Entries that do not complete a triangle are ignored.
// position_count and index_count count floats and index entries, as in the library's call.
FramedCamera frameCamera(const float* positions, size_t position_count, const uint32_t* indices,
                         size_t index_count, ViewAngles view, int width, int height,
                         double fov_deg = 45.0);

// The default light for a camera: from above and behind the viewer's right shoulder, so the
// visible faces are lit and shadows fall down and to the left. Returns a unit vector pointing
// from a surface towards the light.
void defaultLightDirection(const FramedCamera& camera, double out[3]);

}  // namespace mellarin
