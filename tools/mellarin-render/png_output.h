// PNG files via libpng. A picture appears under its name complete or not at all.
#pragma once

#include <string>

#include "mellarin-render/image.h"

namespace mellarin {

// Encodes image (RGBA when it has alpha, else RGB) into a temporary file beside path and
// renames it into place, so a failed or interrupted write never leaves a partial file under
// path; a file it replaces keeps its permission bits. Refuses to replace anything that is not
// a regular file (output_target.h). "-" writes to standard output directly. Returns false with
// a one-line reason.
bool writePngFile(const std::string& path, const Image& image, std::string* error);

// Decodes a PNG file into RGBA8 (has_alpha tells whether the file carried an alpha channel).
bool readPngFile(const std::string& path, Image* image, std::string* error);

}  // namespace mellarin
