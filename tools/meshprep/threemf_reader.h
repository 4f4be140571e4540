// 3MF files through lib3mf: the build's items with their transforms and components, and each
// triangle's colour from its colour group or base material (else the object's default).
//
// 3MF is a ZIP package; the exporters in common use (OpenSCAD, slicers) write entries with
// ZIP64 fields that Assimp's own unzip does not take, so every 3MF file comes here first;
// the few packages lib3mf cannot read as packages (PrusaSlicer's, whose config part has no
// content type) go on to Assimp's reader, which takes them.
// Only the build is drawn: objects no build item names are parts of others or unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "meshprep/mesh_import.h"

namespace mellarin {

// Reads a 3MF package held in memory into *out (positions in the file's units, z up as the
// format has it). Fails with a one-line reason when the package cannot be read, holds no
// triangle, or expands to more than max_triangles; *unreadable (if not null) then tells
// whether lib3mf could not read the package at all (it refuses some that slicers write, whose
// parts lack a content type), so that another reader may try it.
bool readThreeMf(const uint8_t* data, size_t size, uint64_t max_triangles, ImportedMesh* out,
                 std::string* error, bool* unreadable = nullptr);

// Whether the bytes start like a ZIP package (a 3MF file always does).
bool looksLikeZip(const uint8_t* data, size_t size);

}  // namespace mellarin
