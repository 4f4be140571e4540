// SHA-256 of a byte buffer, as lower-case hex; used to pin whole output images in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mellarin::test {

std::string sha256Hex(const uint8_t* data, size_t size);

}  // namespace mellarin::test
