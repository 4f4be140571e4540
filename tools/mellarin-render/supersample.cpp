/*
 * Gives rendered pictures their transparency and averages sub-pixel samples into final pixels.
 * Coverage comes either from a key colour in the picture itself or from a separate mask; both ways
 * put the background's colour and alpha 0 where nothing was hit. downsample then reads its samples
 * from one large picture and averageSubPictures from several small ones. Both go through
 * averageBlocks, so the same samples give the same bytes.
 */
#include "mellarin-render/supersample.h"

#include <cmath>
#include <cstddef>

namespace mellarin {

BackgroundBytes backgroundBytes(const float background[3]) {
    BackgroundBytes out;
    for (int c = 0; c < 3; ++c) {
        const float v = background[c];
        // NaN counts as 1, as the library's clamp passes its bound first.
        const float clamped = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : (v < 0.0f ? 0.0f : 1.0f);
        // Rounds halves up: 0.5 gives 127.5 and so 128.
        out.rgb[c] = static_cast<uint8_t>(std::round(clamped * 255.0f));
    }
    return out;
}

// Succeeds only when the pixels that differ from the key are exactly as many as were hit. With 100
// hits, one of them shaded in the key colour itself, 99 differ and the result is false.
bool coverageFromKeyColour(uint8_t* rgba, int width, int height, int32_t hit_pixels,
                           BackgroundBytes background) {
    const size_t pixels = size_t(width) * size_t(height);
    size_t differing = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[4 * i];
        differing += p[0] != kCoverageKey[0] || p[1] != kCoverageKey[1] || p[2] != kCoverageKey[2];
    }
    // A negative count is refused before the cast could turn it into a large one. Nothing has been
    // written yet, so on false the picture is unchanged.
    if (hit_pixels < 0 || differing != size_t(uint32_t(hit_pixels))) return false;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = &rgba[4 * i];
        if (p[0] == kCoverageKey[0] && p[1] == kCoverageKey[1] && p[2] == kCoverageKey[2]) {
            for (int c = 0; c < 3; ++c) p[c] = background.rgb[c];
            // The other pixels keep the alpha they came with.
            p[3] = 0;
        }
    }
    return true;
}

void applyCoverageMask(const uint8_t* mask_rgba, uint8_t* rgba, int width, int height,
                       BackgroundBytes background) {
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) {
        // Only the mask's red byte is read, and only 255 counts as covered.
        if (mask_rgba[4 * i] == 255) {
            rgba[4 * i + 3] = 255;
        } else {
            for (size_t c = 0; c < 3; ++c) rgba[4 * i + c] = background.rgb[c];
            rgba[4 * i + 3] = 0;
        }
    }
}

namespace {

// The block means of downsample, over samples found by sampleAt(x, y, sx, sy).
template <class SampleAt>
Image averageBlocks(int width, int height, bool has_alpha, int factor, SampleAt sampleAt) {
    Image out;
    out.width = width;
    out.height = height;
    out.has_alpha = has_alpha;
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    // Samples in a block: 4 for a factor of 2.
    const uint64_t samples = uint64_t(factor) * uint64_t(factor);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            uint64_t sum[3] = {0, 0, 0}, covered_sum[3] = {0, 0, 0}, alpha = 0, covered = 0;
            for (int sy = 0; sy < factor; ++sy) {
                for (int sx = 0; sx < factor; ++sx) {
                    const uint8_t* p = sampleAt(x, y, sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    alpha += p[3];
                    if (p[3] != 0) {
                        ++covered;
                        // Weighting by alpha keeps the background out of edge colours: two samples
                        // of 200 at alpha 255 and two of 100 at alpha 0 give 102000 over 510,
                        // which is 200, not 150.
                        for (int c = 0; c < 3; ++c) covered_sum[c] += uint64_t(p[c]) * p[3];
                    }
                }
            }
            uint8_t* o = &out.rgba[(size_t(y) * size_t(out.width) + size_t(x)) * 4];
            if (!has_alpha) {
                // Adding half the divisor rounds to nearest: 10, 10, 11 and 11 sum to 42, and (42
                // + 2) / 4 = 11.
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((sum[c] + samples / 2) / samples);
                o[3] = 255;
            } else if (covered == 0) {
                // The total alpha is zero and cannot be divided by, so the first sample's colour
                // stands for the block.
                const uint8_t* first = sampleAt(x, y, 0, 0);
                for (int c = 0; c < 3; ++c) o[c] = first[c];
                o[3] = 0;
            } else {
                // Colour weighted by alpha, divided by the total alpha of the block.
                for (int c = 0; c < 3; ++c) o[c] = uint8_t((covered_sum[c] + alpha / 2) / alpha);
                // Here all samples count, covered or not: two of four at 255 give (510 + 2) / 4 =
                // 128.
                o[3] = uint8_t((alpha + samples / 2) / samples);
            }
        }
    }
    return out;
}

}  // namespace

Image downsample(const Image& big, int factor) {
    // Also keeps a factor of zero from reaching the divisions below.
    if (factor <= 1) return big;
    // Whole blocks only: at a factor of 2, a width of 5 gives 2 and the last column is dropped.
    return averageBlocks(
        big.width / factor, big.height / factor, big.has_alpha, factor,
        [&](int x, int y, int sx, int sy) {
            // For a factor of 2 and a width of 8, x = 1, sx = 1, y = 1, sy = 0 is column 3 of row
            // 2: pixel 19, byte 76.
            return &big.rgba[((size_t(y) * size_t(factor) + size_t(sy)) * size_t(big.width) +
                              size_t(x) * size_t(factor) + size_t(sx)) *
                             4];
        });
}

// subs must hold factor x factor pictures of one size, ordered row by row of sub-pixels; an empty
// list is not allowed, as the first gives the size.
Image averageSubPictures(const std::vector<Image>& subs, int factor) {
    const Image& first = subs.front();
    return averageBlocks(first.width, first.height, first.has_alpha, factor,
                         [&](int x, int y, int sx, int sy) {
                             // With a factor of 2, sx = 1 and sy = 1 pick subs[3]; the pixel's
                             // place is the same in every picture.
                             const Image& sub = subs[size_t(sy) * size_t(factor) + size_t(sx)];
                             return &sub.rgba[(size_t(y) * size_t(sub.width) + size_t(x)) * 4];
                         });
}

}  // namespace mellarin
