// Which way is up when the user leaves it to the program (--up-axis auto).
//
// In order: an axis the file declares (passed in by the importer where the format records
// one); else the format's convention (+z for the printing and CAD formats and the modellers
// that work z-up, +y otherwise); and, for the formats whose files follow no reliable
// convention (STL, OBJ, PLY, OFF, X, AC, DXF, Q3D, XGL), a test of how the model would rest on
// a table, used only when the convention's orientation cannot stand and another one clearly
// can, and never to turn the model upside down. tools/tests/up_axis/labels.tsv holds the real
// models this was tuned and checked on.
#pragma once

#include <optional>
#include <string>

#include "meshprep/mesh_import.h"
#include "meshprep/model_transform.h"

namespace mellarin {

// How the model rests with `up` pointing up: the convex hull of the points within a small
// band above its lowest point (the footprint), and whether the centre of its surface lies
// above that footprint.
struct RestingPose {
    double footprint = 0.0;  // hull area over the square of the model's largest extent
    bool stands = false;     // the surface's centre projects inside the footprint
};
RestingPose restingPose(const ImportedMesh& mesh, UpAxis up);

// The up axis by its format alone, as the scene comes out of the importer: +z for stl, 3mf,
// amf, cob, blend, smd; +y otherwise.
UpAxis conventionalUpAxis(const std::string& lower_extension);

// The axis to use: `requested` unless it is kAuto; then `declared` when the file declared one;
// then the convention, overruled by the resting test for the formats named above.
UpAxis chooseUpAxis(UpAxis requested, const std::string& lower_extension,
                    const std::optional<UpAxis>& declared, const ImportedMesh& mesh);

}  // namespace mellarin
