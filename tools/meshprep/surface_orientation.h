// Normals that make every surface the camera sees lit as its front side.
//
// The library shades a hit with the normal exactly as given, so a normal that points away
// from the viewer leaves the surface at ambient light, as if lit from behind. Files get this
// wrong in three ways, each undone here before a render: normals that disagree with the
// triangles' winding, closed meshes wound inwards, and open sheets seen from their back.
#pragma once

#include <cstddef>

#include "meshprep/mesh_import.h"
#include "meshprep/position_weld.h"

namespace mellarin {

// Reverses each vertex normal that points against the triangles around the vertex (the sum of
// their area-weighted face normals). Returns how many were reversed.
size_t orientNormalsToWinding(ImportedMesh* mesh);

// Reverses the winding and the normals of every connected part that is closed (each edge used
// by exactly two triangles, once in each direction) and encloses a negative signed volume.
// Returns how many parts were turned.
size_t turnClosedPartsOutwards(ImportedMesh* mesh);
// The same with the mesh's position groups given (see assignNormals).
size_t turnClosedPartsOutwards(ImportedMesh* mesh, const PositionGroups& groups);

// Gives every triangle whose winding faces away from the eye (a point in the mesh's frame) the
// reversed normals, so that what the camera sees of it faces the camera. A vertex shared by
// triangles facing both ways is duplicated for the back-facing ones; no other vertex is added.
// Returns how many vertices were duplicated. The triangles are shared among `threads` threads,
// which changes nothing in the result.
size_t faceTowardsCamera(ImportedMesh* mesh, const double eye[3], unsigned threads = 1);

}  // namespace mellarin
