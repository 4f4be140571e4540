// Test helper: describes a PNG for the command-line tests.
//   png_probe FILE            prints "W H alpha|opaque"
//   png_probe FILE --raw      writes the decoded RGBA8 pixels to stdout (to be hashed)
//   png_probe FILE --alpha    prints "transparent opaque partial": counts of alpha 0, 255, other
#include <cstdio>
#include <cstring>
#include <string>

#include "mellarin-render/png_output.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: png_probe FILE [--raw|--alpha]\n");
        return 2;
    }
    mellarin::Image image;
    std::string error;
    if (!mellarin::readPngFile(argv[1], &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "--raw") {
        std::fwrite(image.rgba.data(), 1, image.rgba.size(), stdout);
        return 0;
    }
    if (mode == "--alpha") {
        size_t zero = 0, full = 0, other = 0;
        for (size_t i = 3; i < image.rgba.size(); i += 4) {
            if (image.rgba[i] == 0)
                ++zero;
            else if (image.rgba[i] == 255)
                ++full;
            else
                ++other;
        }
        std::printf("%zu %zu %zu\n", zero, full, other);
        return 0;
    }
    std::printf("%d %d %s\n", image.width, image.height, image.has_alpha ? "alpha" : "opaque");
    return 0;
}
