// Vertex normals for the renderer, which shades a vertex without a normal as if it faced +z.
#pragma once

#include <string>

#include "meshprep/mesh_import.h"
#include "meshprep/position_weld.h"

namespace mellarin {

enum class NormalMode {
    kAuto,    // the file's normals where it has them, else smooth with a crease angle
    kFile,    // the file's normals; fails when the file has none
    kSmooth,  // averaged over every face around a position, whatever the angle
    kFlat,    // each triangle its own face normal
};

bool normalModeFromName(const std::string& name, NormalMode* out);

// Gives every vertex of *mesh a unit normal according to mode. Computed normals split vertices
// where faces meet at more than crease_deg (auto) and merge vertices that end up identical, so
// the vertex count may change; positions, colours and triangles stay as they were.
// Returns false with a reason when mode is kFile and the file has no normals.
bool assignNormals(ImportedMesh* mesh, NormalMode mode, double crease_deg, std::string* error);

// The same with the mesh's position groups given (groupPositions of this mesh, or of the same
// vertices before a transform that kept them apart) and the work split over `threads` threads;
// the result does not depend on their number.
bool assignNormals(ImportedMesh* mesh, NormalMode mode, double crease_deg,
                   const PositionGroups& groups, unsigned threads, std::string* error);

}  // namespace mellarin
