// An RGBA8 picture as the program passes it around: row-major, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace mellarin {

struct Image {
    int width = 0;
    int height = 0;
    bool has_alpha = false;     // false: every alpha byte is 255 and the file needs no alpha
    std::vector<uint8_t> rgba;  // 4 * width * height bytes
};

}  // namespace mellarin
