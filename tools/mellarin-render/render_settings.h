// Everything that decides how a mesh file becomes a picture, with the program's defaults.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "meshprep/framing.h"
#include "meshprep/model_transform.h"
#include "meshprep/normals.h"

namespace mellarin {

using Vec3d = std::array<double, 3>;

struct RenderSettings {
    int width = 512;
    int height = 512;
    ViewAngles view;  // iso
    // Two or more: one picture of width x height holding a grid of these views (--views).
    std::vector<ViewAngles> views;
    std::optional<Vec3d> eye;  // in the normalised model frame: centred, radius 1, y up
    std::optional<Vec3d> target;
    std::optional<Vec3d> up;
    std::optional<Vec3d> light;  // towards the light; default follows the camera
    double fov_deg = 45.0;
    Vec3d color = {0.80, 0.76, 0.70};
    Vec3d background = {1.0, 1.0, 1.0};
    double ambient = 0.2;
    double fill = 0.25;  // shadowless light from the viewer's left, folded into the colours
    double diffuse = 0.8;
    bool shadows = true;
    bool transparent = false;
    int ssaa = 2;
    // Threads for one file's preparation and its ssaa x ssaa sub-pixel pictures; the picture is
    // the same on any number of them.
    int render_threads = 1;
    NormalMode normals = NormalMode::kAuto;
    double crease_deg = 40.0;
    UpAxis up_axis = UpAxis::kAuto;
    bool allow_empty = false;  // write a picture even when no pixel shows the model
};

}  // namespace mellarin
