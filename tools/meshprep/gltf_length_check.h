// Every length a glTF file claims, compared with the bytes it has, before a reader allocates
// what it claims.
//
// A buffer's byteLength, a view's range in its buffer, an accessor's elements in its view and
// a sparse accessor's indices and values are all the file's word, and the reader allocates by
// them: a 770-byte file with a sparse accessor of 10^8 elements once cost 2.3 GB. Each is
// checked against what actually backs it. An accessor with no data of its own (all zeros, or a
// sparse one over zeros) stands in for a mesh's attribute, so it may have no more elements
// than the largest accessor that does have data; the accessors of a Draco-compressed primitive
// are the decoder's to check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "meshprep/gltf_document.h"

namespace mellarin {

// uri_size: the bytes of the file a buffer's uri names, UINT64_MAX when it cannot be known
// (missing or refused: the reader says so then). False with a one-line reason when a claim
// exceeds what backs it.
bool checkGltfLengths(const GltfDocument& doc,
                      const std::function<uint64_t(const std::string& uri)>& uri_size,
                      std::string* why);

}  // namespace mellarin
