// Coverage and supersampling: turning the library's opaque renders into the final picture.
#pragma once

#include <cstdint>

#include "mellarin-render/image.h"

namespace mellarin {

// Writes the coverage of a mask render into the alpha bytes of rgba: the mask was rendered
// with every surface white at full shade over a black background, so its red byte is exactly
// 255 where a ray hit and exactly 0 where it missed, whatever colours the real render has.
// Missed pixels get alpha 0. Both buffers hold width * height RGBA8 pixels.
void applyCoverageMask(const uint8_t* mask_rgba, uint8_t* rgba, int width, int height);

// Averages each factor x factor block of a picture rendered factor times larger.
// Opaque input: the plain mean of the block. Input with alpha: alpha is the mean of the alphas
// and the colour the mean over the covered samples only, so edges do not darken towards the
// background; a block with no covered sample keeps the colour of its first sample.
// Means are rounded to nearest, halves up, in integers.
Image downsample(const Image& big, int factor);

}  // namespace mellarin
