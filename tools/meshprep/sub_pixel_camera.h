// The sub-pixel cameras of supersampling: ssaa x ssaa pictures at the final size instead of
// one ssaa times larger, each with its own camera.
#pragma once

#include "mellarin_core.h"

namespace mellarin {

// The record for one of factor x factor sub-pictures at the final size: the camera turned so
// that each pixel's ray passes where sample (sx, sy) of a picture factor times larger would,
// at (x + (sx + 0.5) / factor, y + (sy + 0.5) / factor) in pixel units, exactly at the
// picture's centre and a few hundredths of a pixel off towards its borders (a turned camera
// is not a shifted image plane). Averaged (mellarin-render/supersample.h), they sample the pixels
// nearly as downsample does a large picture, and each can be rendered on its own thread.
kel_render_params subPixelParams(const kel_render_params& params, int factor, int sx, int sy);

}  // namespace mellarin
