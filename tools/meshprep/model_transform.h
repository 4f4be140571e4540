// Puts a model into the frame the renderer works in: y up, centred, bounding-sphere radius 1.
//
// The library's shadow-ray offset and intersection thresholds are absolute, so a model
// whose coordinates run into the hundreds would shadow itself in speckles and one a
// thousandth of a unit across would fall below the thresholds. Every model is therefore
// brought to the same size before it is rendered.
#pragma once

#include <string>

#include "meshprep/mesh_import.h"

namespace mellarin {

enum class UpAxis { kAuto, kPosX, kPosY, kPosZ, kNegX, kNegY, kNegZ };

bool upAxisFromName(const std::string& name, UpAxis* out);

// auto: +z for the 3D-printing formats (stl, 3mf, amf), which are modelled z-up; +y otherwise.
UpAxis resolveUpAxis(UpAxis requested, const std::string& lower_extension);

// Rotates positions and normals so that `up` (not kAuto) becomes +y, then translates and
// scales positions uniformly so that the box centre is the origin and the farthest vertex
// lies at distance 1. The rotations are proper (no mirror), so facing is kept.
void orientAndNormalise(ImportedMesh* mesh, UpAxis up);

}  // namespace mellarin
