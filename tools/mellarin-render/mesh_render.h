// From an imported mesh to the final picture: orientation, size, normals, camera, the
// library's render, the coverage mask and the supersampling.
#pragma once

#include <string>

#include "mellarin-render/image.h"
#include "mellarin-render/render_settings.h"
#include "mellarin_core.h"
#include "meshprep/mesh_import.h"

namespace mellarin {

struct RenderOutcome {
    Image image;               // final size, alpha when settings.transparent
    kel_render_stats stats{};  // the library's counters summed over the sub-pixel pictures
    int render_width = 0;      // width * ssaa
    int render_height = 0;
    size_t triangles = 0;
    size_t vertices = 0;  // after normals were assigned, before any face was turned to the camera
};

// Fails with a reason when the supersampled picture would not fit the library's buffer size.
bool checkImageSize(const RenderSettings& settings, std::string* error);

// Orients (the file's lower-case extension picks the automatic up axis), normalises and
// gives normals to the mesh, then checks it fits the library's counts. *chosen_up, when
// given, receives the file's axis that now points up.
bool prepareMesh(ImportedMesh* mesh, const RenderSettings& settings,
                 const std::string& lower_extension, std::string* error,
                 UpAxis* chosen_up = nullptr);

// The library's record for a prepared mesh at the given (supersampled) size.
kel_render_params makeRenderParams(const ImportedMesh& mesh, const RenderSettings& settings,
                                   int width, int height);

// Renders a prepared mesh. The mesh is turned towards this picture's camera on the way (back
// faces get reversed normals, some vertices are duplicated), so it is changed. Fails when no
// pixel shows the model, unless settings.allow_empty.
bool renderPreparedMesh(ImportedMesh* mesh, const RenderSettings& settings, RenderOutcome* outcome,
                        std::string* error);

}  // namespace mellarin
