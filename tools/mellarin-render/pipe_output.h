// What the program writes for another program reading it through a pipe, instead of a PNG:
// the picture's pixels uncompressed, or the prepared mesh. Each starts with one line of JSON
// that says what follows and how long it is, so a reader needs no image or mesh decoder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mellarin-render/file_render.h"
#include "mellarin-render/image.h"
#include "mellarin-render/output_format.h"
#include "meshprep/mesh_import.h"
#include "meshprep/model_transform.h"

namespace mellarin {

// "+x", "-y", ...; "auto" for kAuto.
const char* upAxisName(UpAxis axis);

// Writes {"format":"raw-picture","width":W,"height":H,"channels":C, the report's counters,
// "warnings":[...]} and a newline, then W * H * C bytes: RGB, or RGBA when the picture has
// alpha, top row first. Returns false with a one-line reason when the stream fails.
bool writeRawPicture(std::FILE* out, const Image& image, const FileReport& report,
                     std::string* error);

// Writes {"format":"mesh","vertices":V,"triangles":T,"up_axis":"+z","byte_order":"little",
// "warnings":[...]} and a newline, then positions (3 V float32), normals (3 V float32),
// colours (3 V float32, base where the file gave the vertex none), indices (3 T uint32) and
// has_color (V bytes, 1 where the colour is the file's), in the machine's byte order.
bool writeMeshDump(std::FILE* out, const ImportedMesh& mesh, UpAxis up_axis, const float base[3],
                   const std::vector<std::string>& warnings, std::string* error);

}  // namespace mellarin
