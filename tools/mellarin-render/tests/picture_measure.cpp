// Test helper: measures a look from the pixels of two pictures of one model, rendered with
// --transparent so that alpha 255 marks the pixels that show the model.
//   picture_measure unchanged A B  prints the share of A's model pixels whose colour B has too
//                                  (A and B differ only in one light: the share that light
//                                  leaves untouched)
//   picture_measure darker A B     prints the share of A's model pixels that are darker than
//                                  in B, and their mean brightness over B's (A with shadows,
//                                  B without: how much and how dark the shadows are)
//   picture_measure covered A        prints the share of all pixels that show the model
//   picture_measure fill A           prints the share of the box around the model's pixels that
//                                  they cover
//   picture_measure parts A          prints how many pieces the model's pixels make (4-connected)
//   picture_measure red A            prints the share of A's model pixels that are clearly red
//                                  (A made with --color 1,0,0: how much of the model takes it)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mellarin-render/png_output.h"

namespace {

bool load(const char* path, mellarin::Image* image) {
    std::string error;
    if (!mellarin::readPngFile(path, image, &error)) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return false;
    }
    if (!image->has_alpha) {
        std::fprintf(stderr, "%s: no alpha (render with --transparent)\n", path);
        return false;
    }
    return true;
}

int brightness(const uint8_t* p) {
    return p[0] + p[1] + p[2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool red = argc == 3 && std::strcmp(argv[1], "red") == 0;
    const bool parts = argc == 3 && std::strcmp(argv[1], "parts") == 0;
    const bool covered = argc == 3 && std::strcmp(argv[1], "covered") == 0;
    const bool fill = argc == 3 && std::strcmp(argv[1], "fill") == 0;
    if (!red && !parts && !covered && !fill &&
        (argc != 4 || (std::strcmp(argv[1], "unchanged") != 0 && std::strcmp(argv[1], "darker")))) {
        std::fprintf(
            stderr,
            "usage: picture_measure unchanged|darker A.png B.png | red|parts|covered|fill A.png\n");
        return 2;
    }
    mellarin::Image a, b;
    if (!load(argv[2], &a)) return 1;
    if (covered) {
        size_t model = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4) model += a.rgba[i + 3] == 255;
        std::printf("%.4f\n", double(model) / double(a.rgba.size() / 4));
        return 0;
    }
    if (fill) {
        int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
        size_t model = 0;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                if (a.rgba[(size_t(y) * size_t(a.width) + size_t(x)) * 4 + 3] != 255) continue;
                ++model;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                y1 = std::max(y1, y);
            }
        }
        if (model == 0) {
            std::fprintf(stderr, "no pixel shows the model\n");
            return 1;
        }
        std::printf("%.4f\n", double(model) / (double(x1 - x0 + 1) * double(y1 - y0 + 1)));
        return 0;
    }
    if (parts) {
        const size_t w = size_t(a.width), h = size_t(a.height);
        std::vector<uint8_t> seen(w * h, 0);
        std::vector<size_t> stack;
        size_t pieces = 0;
        auto model = [&](size_t i) { return a.rgba[4 * i + 3] == 255; };
        for (size_t start = 0; start < w * h; ++start) {
            if (!model(start) || seen[start]) continue;
            ++pieces;
            seen[start] = 1;
            stack.assign(1, start);
            while (!stack.empty()) {
                const size_t i = stack.back();
                stack.pop_back();
                const size_t x = i % w, y = i / w;
                const size_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
                                        y + 1 < h ? i + w : i};
                for (const size_t j : next) {
                    if (model(j) && !seen[j]) {
                        seen[j] = 1;
                        stack.push_back(j);
                    }
                }
            }
        }
        std::printf("%zu\n", pieces);
        return 0;
    }
    if (red) {
        size_t model = 0, reds = 0;
        for (size_t i = 0; i < a.rgba.size(); i += 4) {
            if (a.rgba[i + 3] != 255) continue;
            ++model;
            const uint8_t* p = &a.rgba[i];
            // Lit red: well above black, and far from grey.
            reds += p[0] >= 48 && p[0] >= 2 * (int(p[1]) + 8) && p[0] >= 2 * (int(p[2]) + 8);
        }
        if (model == 0) {
            std::fprintf(stderr, "no pixel shows the model\n");
            return 1;
        }
        std::printf("%.4f\n", double(reds) / double(model));
        return 0;
    }
    if (!load(argv[3], &b)) return 1;
    if (a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "the pictures differ in size\n");
        return 1;
    }
    size_t model = 0, counted = 0;
    double ratio_sum = 0.0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        if (a.rgba[i + 3] != 255) continue;
        ++model;
        const uint8_t* p = &a.rgba[i];
        const uint8_t* q = &b.rgba[i];
        if (argv[1][0] == 'u') {
            counted += p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
        } else if (brightness(p) < brightness(q)) {
            ++counted;
            ratio_sum += double(brightness(p)) / double(brightness(q));
        }
    }
    if (model == 0) {
        std::fprintf(stderr, "no pixel shows the model\n");
        return 1;
    }
    if (argv[1][0] == 'u') {
        std::printf("%.4f\n", double(counted) / double(model));
    } else {
        std::printf("%.4f %.4f\n", double(counted) / double(model),
                    counted > 0 ? ratio_sum / double(counted) : 1.0);
    }
    return 0;
}
