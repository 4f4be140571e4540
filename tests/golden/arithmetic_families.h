// Bit-level fingerprints of the library's arithmetic. Pictures are bytes, so a one-ulp change
// in a dot product or a ray direction usually leaves every pixel as it was; these families feed
// thousands of seeded inputs through the internal operations and keep every result bit, so a
// build that fuses, reorders or rounds differently anywhere shows up, and the family says where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mellarin::test {

struct ArithmeticFamily {
    std::string name;
    std::vector<uint8_t> bits;  // every result, in order, as raw bytes
    std::string digest;         // committed SHA-256 of `bits`
};

// The platform's tangent is left out: its last bit is the maths library's, and the golden
// pictures cover the camera as a whole.
std::vector<ArithmeticFamily> arithmeticFamilies();

}  // namespace mellarin::test
