// Base-colour textures turned into vertex colours.
//
// The renderer takes one colour per vertex, so a textured model is coloured by sampling its
// texture at each vertex's texture coordinate. A vertex samples the texture averaged over
// the area its triangles cover in the texture (a box-filtered pyramid, one level per halving),
// so a few large triangles over a detailed texture get its mean colour instead of whatever
// texel their corners happen to land on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mellarin {

class TextureSampler {
  public:
    // From the bytes of an image file (PNG, JPEG, TGA, BMP, ...); false with a reason when it
    // cannot be decoded or is larger than max_pixels.
    bool decode(const uint8_t* data, size_t size, size_t max_pixels, std::string* why);
    // From decoded texels, four bytes each in the order red, green, blue, alpha, top row first;
    // has_alpha as the image file says (its channels).
    void fromRgba(const uint8_t* texels, int width, int height, bool has_alpha);
    // From uncompressed texels, four bytes each in the order blue, green, red, alpha.
    bool fromBgra(const uint8_t* texels, int width, int height, size_t max_pixels,
                  std::string* why);

    // The size an image declares in its header, read without decoding anything: from a
    // file's descriptor (from its start, whatever its offset) or from bytes in memory.
    static bool declaredSize(int fd, int* width, int* height, std::string* why);
    static bool declaredSize(const uint8_t* data, size_t size, int* width, int* height,
                             std::string* why);
    // The memory a decoded texture of that size holds: four bytes a texel, its levels included
    // (a third more).
    static size_t decodedBytes(int width, int height) {
        return (size_t(width) * size_t(height) * 16 + 2) / 3;
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // The colour (0..1) at texture coordinate (u, v), repeating outside 0..1, with v = 0 at
    // the image's bottom row, averaged over about footprint texels across; its opacity too,
    // when alpha is not null (1 for an image without an alpha channel).
    void sample(double u, double v, double footprint, float rgb[3], float* alpha = nullptr) const;
    // The image has an alpha channel (or, embedded raw, a texel that is not opaque).
    bool hasAlpha() const { return has_alpha_; }

  private:
    struct Level {
        int width, height;
        std::vector<uint8_t> rgba;
    };
    void buildPyramid();
    int width_ = 0, height_ = 0;
    bool has_alpha_ = false;
    std::vector<Level> levels_;
};

}  // namespace mellarin
