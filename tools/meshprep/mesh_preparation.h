// From an imported mesh to the one every picture of it starts from: the up axis chosen, the
// model turned y-up, centred and scaled to radius 1, the file's normals made to agree with the
// winding, closed parts wound inwards turned outwards, and every vertex given a normal.
//
// The same code prepares meshes for the program and, compiled to WebAssembly, for the
// JavaScript package and the viewer, so that both show a file alike. It reports failures as
// codes (the module has no exceptions); the program words them.
#pragma once

#include <string>

#include "meshprep/mesh_import.h"
#include "meshprep/model_transform.h"
#include "meshprep/normals.h"

namespace mellarin {

struct PreparationSettings {
    UpAxis up_axis = UpAxis::kAuto;
    NormalMode normals = NormalMode::kAuto;
    double crease_deg = 40.0;
    unsigned threads = 1;  // changes the time taken, never the result
};

enum class PreparationResult {
    kPrepared,
    kNoTriangles,    // the mesh has no triangle
    kNoFileNormals,  // normals kFile asked for, and the file has none
    kTooLarge,       // more vertices or indices than the library takes
};

// Prepares *mesh in place; lower_extension (no dot) picks the automatic up axis. *chosen_up,
// when given, receives the file's axis that now points up.
PreparationResult prepareForPictures(ImportedMesh* mesh, const PreparationSettings& settings,
                                     const std::string& lower_extension,
                                     UpAxis* chosen_up = nullptr);

}  // namespace mellarin
