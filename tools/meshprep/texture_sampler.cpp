/*
 * Keeps an image as a stack of levels, each half the size of the one before, and answers colour
 * lookups from the level that suits the area asked about. Both loaders store the texels in level 0
 * as red, green, blue, alpha and then build the rest down to a single texel. Lookups only read
 * those levels, so an image has to be loaded first. Rows stay in the order they came in; the
 * vertical flip happens at lookup.
 */
#include "meshprep/texture_sampler.h"

#include <cmath>

namespace mellarin {
namespace {

bool setWhy(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
}

// Maps a repeating coordinate to a texel index in 0..size - 1. With size 4, 1.25 leaves 0.25 and
// gives texel 1, while -0.25 leaves 0.75 and gives texel 3, because floor rounds downwards.
int wrap(double coordinate, int size) {
    double fraction = coordinate - std::floor(coordinate);
    if (!(fraction >= 0.0 && fraction < 1.0)) fraction = 0.0;  // NaN or rounding up to 1
    const int texel = static_cast<int>(fraction * size);
    return texel < size ? texel : size - 1;
}

}  // namespace

// The caller must supply width * height * 4 bytes; they are copied.
void TextureSampler::fromRgba(const uint8_t* texels, int width, int height, bool has_alpha) {
    width_ = width;
    height_ = height;
    has_alpha_ = has_alpha;
    levels_.assign(1, Level{width, height, {}});
    levels_[0].rgba.assign(texels, texels + size_t(width) * size_t(height) * 4);
    buildPyramid();
}

bool TextureSampler::fromBgra(const uint8_t* texels, int width, int height, size_t max_pixels,
                              std::string* why) {
    // Signs are tested before the casts, since a negative size would turn into a huge size_t. A
    // refusal leaves the sampler as it was.
    if (texels == nullptr || width <= 0 || height <= 0 ||
        size_t(width) * size_t(height) > max_pixels) {
        return setWhy(why, "too large or empty");
    }
    width_ = width;
    height_ = height;
    levels_.assign(1, Level{width, height, {}});
    std::vector<uint8_t>& rgba = levels_[0].rgba;
    rgba.resize(size_t(width) * size_t(height) * 4);
    has_alpha_ = false;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        rgba[4 * i] = texels[4 * i + 2];
        rgba[4 * i + 1] = texels[4 * i + 1];
        rgba[4 * i + 2] = texels[4 * i];
        rgba[4 * i + 3] = texels[4 * i + 3];
        has_alpha_ = has_alpha_ || texels[4 * i + 3] != 255;
    }
    buildPyramid();
    return true;
}

void TextureSampler::buildPyramid() {
    // Each level halves the one below (rounding up), each texel the mean of up to 2 x 2, its
    // colour weighted by opacity: transparent texels hold no colour worth keeping (often a
    // loud key colour), and would fringe what a cut-out keeps.
    while (levels_.back().width > 1 || levels_.back().height > 1) {
        // A reference into levels_, so the new level is pushed only after its last use: growing
        // the vector may move the elements.
        const Level& below = levels_.back();
        Level above{(below.width + 1) / 2, (below.height + 1) / 2, {}};
        above.rgba.resize(size_t(above.width) * size_t(above.height) * 4);
        for (int y = 0; y < above.height; ++y) {
            for (int x = 0; x < above.width; ++x) {
                int sum[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0, count = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = 2 * x + dx, sy = 2 * y + dy;
                        if (sx >= below.width || sy >= below.height) continue;
                        const uint8_t* t =
                            &below.rgba[(size_t(sy) * size_t(below.width) + size_t(sx)) * 4];
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += int(t[c]) * int(t[3]);
                            plain[c] += t[c];
                        }
                        alpha += t[3];
                        ++count;
                    }
                }
                uint8_t* out = &above.rgba[(size_t(y) * size_t(above.width) + size_t(x)) * 4];
                // An opaque red of 200 beside a transparent 255 gives (200 * 255 + 127) / 255 =
                // 200, so the transparent one adds nothing; the plain mean serves only where all
                // are transparent.
                for (int c = 0; c < 3; ++c) {
                    out[c] = static_cast<uint8_t>(alpha > 0 ? (sum[c] + alpha / 2) / alpha
                                                            : (plain[c] + count / 2) / count);
                }
                out[3] = static_cast<uint8_t>((alpha + count / 2) / count);
            }
        }
        levels_.push_back(std::move(above));
    }
}

void TextureSampler::sample(double u, double v, double footprint, float rgb[3],
                            float* alpha) const {
    // Halves the footprint until one texel covers it: 5 becomes 2.5, 1.25, 0.625, so level 3, or
    // the last level if there are fewer.
    size_t level = 0;
    while (footprint > 1.0 && level + 1 < levels_.size()) {
        footprint *= 0.5;
        ++level;
    }
    auto texelAt = [&](size_t at) {
        const Level& l = levels_[at];
        const int x = wrap(u, l.width);
        const int y = l.height - 1 - wrap(v, l.height);  // the image's first row is the top
        return &l.rgba[(size_t(y) * size_t(l.width) + size_t(x)) * 4];
    };
    const uint8_t* texel = texelAt(level);
    // Opacity comes from the chosen level, before the search below may move to a coarser one for
    // colour.
    if (alpha != nullptr) *alpha = float(texel[3]) / 255.0f;
    // The colour of a transparent texel is none: the nearest coarser level that has some
    // opacity gives the colour of what lies around it.
    for (size_t up = level; texel[3] == 0 && up + 1 < levels_.size();) texel = texelAt(++up);
    for (int c = 0; c < 3; ++c) rgb[c] = float(texel[c]) / 255.0f;
}

}  // namespace mellarin
