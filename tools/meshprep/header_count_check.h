// The element counts a PLY or OFF header states, compared with the bytes after the header.
//
// Both formats start with counts (`element vertex 100000000`, `100000000 1 0`) and their
// readers allocate by them before reading a single element: a 200-byte file once took 1.2 GB
// and 7 s to fail. Every element needs some bytes of its own (in binary PLY its scalar
// properties' sizes and its lists' count fields; in text two characters a value, the digit and
// the separator). Real files are sometimes cut short, and readers take what is there; but
// counts that need more than twice the bytes the file has after its header are no cut, and are
// refused before the reader believes them.
#pragma once

#include <cstddef>
#include <string>

namespace mellarin {

// False with a one-line reason when the bytes start like a PLY or OFF file whose header claims
// more elements than the rest of the file can hold; true otherwise (the reader judges).
bool checkHeaderCounts(const void* data, size_t size, std::string* why);

}  // namespace mellarin
