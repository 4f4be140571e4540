// The triangle-major renderer's shading pass: every pixel the visibility pass left held is
// shaded as the walk shades its holder's hit, eight pixels at a time through the kernel table,
// and either written or handed to the shadow batches with both colours it may take.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "render/triangle_major/shadow_batch.h"

namespace mellarin {
namespace triangle_major {

// Reads each pixel's state from the output buffer and leaves every pixel of the picture
// final: held ones shaded, background ones untouched. Answers every shadow ray it queued.
void shadeHeldPixels(ShadowWork& work, const ShadowCall& call, int32_t height, Rgb8 base_rgb);

// The same for states packed in call.packed: every shadow ray is answered first (the batches
// set the occluded bits), then every pixel is finished in decreasing order, held ones shaded
// with the colour their bit chooses and the others given `background` (the colour the frame
// filled them with).
void shadePackedPixels(ShadowWork& work, const ShadowCall& call, int32_t height, Rgb8 base_rgb,
                       Rgb8 background);

}  // namespace triangle_major
}  // namespace mellarin
