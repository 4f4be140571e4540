// Coverage and supersampling: turning the library's opaque renders into the final picture.
#pragma once

#include <cstdint>
#include <vector>

#include "mellarin-render/image.h"
#include "mellarin_core.h"
#include "meshprep/sub_pixel_camera.h"

namespace mellarin {

struct BackgroundBytes {
    uint8_t rgb[3];
};

// A background colour as the library turns it into bytes (each channel clamped to 0..1, times
// 255 in single precision, rounded half away from zero).
BackgroundBytes backgroundBytes(const float background[3]);

// The background a transparent picture is rendered over: a colour a lit surface is unlikely
// to have, so that every pixel showing anything else is a hit.
inline constexpr uint8_t kCoverageKey[3] = {1, 254, 3};

// Coverage from one render over kCoverageKey: when the pixels that differ from it number
// hit_pixels, no hit showed the key colour, so they are exactly the hits. Then missed pixels
// get alpha 0 and the colour of background, hits alpha 255, and true is returned; otherwise
// nothing is changed and false is returned.
bool coverageFromKeyColour(uint8_t* rgba, int width, int height, int32_t hit_pixels,
                           BackgroundBytes background);

// Writes the coverage of a mask render into the alpha bytes of rgba: the mask was rendered
// with every surface white at full shade over a black background, so its red byte is exactly
// 255 where a ray hit and exactly 0 where it missed, whatever colours the real render has.
// Missed pixels get alpha 0 and the colour of background. Both buffers hold width * height
// RGBA8 pixels.
void applyCoverageMask(const uint8_t* mask_rgba, uint8_t* rgba, int width, int height,
                       BackgroundBytes background);

// Averages factor x factor sub-pictures (index sy * factor + sx, all of one size) exactly as
// downsample averages the large picture they interleave into.
Image averageSubPictures(const std::vector<Image>& subs, int factor);

// Averages each factor x factor block of a picture rendered factor times larger.
// Opaque input: the plain mean of the block. Input with alpha: alpha is the mean of the alphas
// and the colour the mean over the covered samples only, so edges do not darken towards the
// background; a block with no covered sample keeps the colour of its first sample.
// Means are rounded to nearest, halves up, in integers.
Image downsample(const Image& big, int factor);

}  // namespace mellarin
