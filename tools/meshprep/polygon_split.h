// Polygons too big for the importer's triangulation, split before it runs.
#pragma once

#include <assimp/scene.h>

namespace mellarin {

// Polygons of more corners than this are split by splitLargePolygons; smaller ones are left to the
// importer's ear clipping, which handles concave outlines but costs the square of the corners (a
// polygon of a million corners would take hours).
inline constexpr unsigned kMaxEarClipCorners = 256;

// Replaces every face of more than kMaxEarClipCorners corners in the scene's meshes by
// triangles over its corners, in place of the face, at a cost linear in the corners: the
// triangle from the first corner to the middle one and the last, then the same in each half.
// For a convex outline that covers it exactly, with triangles of the shape of the outline
// rather than the slivers of a fan; for another outline it may cover more than the polygon.
// Such polygons do not occur in models made by hand or by modelling programs.
void splitLargePolygons(aiScene* scene);

}  // namespace mellarin
