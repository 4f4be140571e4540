// How the command-line tool's importer reads decimal numbers (Assimp's fast_atoreal_move, as
// its OBJ, PLY and STL readers call it): one number per line on stdin, its float bits in hex on
// stdout.
#include <assimp/fast_atof.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

// The importer's own exception type is built in the library from a formatter; a malformed
// number only needs to stop the parse here.
struct NotANumber {
    template <typename... Parts>
    explicit NotANumber(Parts&&...) {}
};

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        float value = 0.0f;
        try {
            Assimp::fast_atoreal_move<float, NotANumber>(line.c_str(), value);
        } catch (const NotANumber&) {
            value = std::numeric_limits<float>::quiet_NaN();
        }
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        std::printf("%08" PRIx32 "\n", bits);
    }
    return 0;
}
