#include "mellarin-render/supersample.h"

#include <cstddef>

namespace mellarin {

void applyCoverageMask(const uint8_t* mask_rgba, uint8_t* rgba, int width, int height) {
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = mask_rgba[4 * i] == 255 ? 255 : 0;
}

Image downsample(const Image& big, int factor) {
    if (factor <= 1) return big;
    Image out;
    out.width = big.width / factor;
    out.height = big.height / factor;
    out.has_alpha = big.has_alpha;
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    const uint64_t samples = uint64_t(factor) * uint64_t(factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            uint64_t sum[3] = {0, 0, 0}, covered_sum[3] = {0, 0, 0}, alpha = 0, covered = 0;
            for (int sy = 0; sy < factor; ++sy) {
                const uint8_t* row =
                    &big.rgba[(size_t(y) * size_t(factor) + size_t(sy)) * size_t(big.width) * 4 +
                              size_t(x) * size_t(factor) * 4];
                for (int sx = 0; sx < factor; ++sx) {
                    const uint8_t* p = row + 4 * sx;
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    alpha += p[3];
                    if (p[3] != 0) {
                        ++covered;
                        for (int c = 0; c < 3; ++c) covered_sum[c] += uint64_t(p[c]) * p[3];
                    }
                }
            }
            uint8_t* o = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
            if (!big.has_alpha) {
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((sum[c] + samples / 2) / samples);
                o[3] = 255;
            } else if (covered == 0) {
                const uint8_t* first = &big.rgba[(size_t(y) * size_t(factor) * size_t(big.width) +
                                                  size_t(x) * size_t(factor)) *
                                                 4];
                for (int c = 0; c < 3; ++c) o[c] = first[c];
                o[3] = 0;
            } else {
                // Colour weighted by alpha, divided by the total alpha of the block.
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((covered_sum[c] + alpha / 2) / alpha);
                o[3] = uint8_t((alpha + samples / 2) / samples);
            }
        }
    }
    return out;
}

}  // namespace mellarin
