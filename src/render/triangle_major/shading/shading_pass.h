// The triangle-major renderer's shading pass: every pixel the visibility pass left held is
// shaded as the walk shades its holder's hit, eight pixels at a time through the kernel table,
// and either written or handed to the shadow batches with both colours it may take.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "render/triangle_major/shadows/shadow_batch.h"

namespace mellarin {
namespace triangle_major {

// Reads each pixel's state from the output buffer and leaves every pixel of the picture
// final: held ones shaded, background ones untouched. Answers every shadow ray it queued. With
// frame.packed, the states are read from their fields and only the shadow rays are answered
// (each occluded one sets its pixel's bit); paintPackedPixels then finishes the picture.
void shadeHeldPixels(ShadowWork& work, const Frame& frame);

// Every pixel of a picture whose states are packed in frame.packed, in decreasing order: held
// ones shaded with the colour their occluded bit chooses, the others given the background
// (the colour the frame filled them with).
void paintPackedPixels(const Frame& frame);

}  // namespace triangle_major
}  // namespace mellarin
