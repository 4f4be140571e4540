// Parsers for the values of command-line options. Each returns false with a short reason
// (without the option's name) when the text is not a valid value.
#pragma once

#include <string>
#include <vector>

#include "mellarin-render/render_settings.h"
#include "meshprep/framing.h"

namespace mellarin {

// A finite number, the whole text.
bool parseNumber(const std::string& text, double* out, std::string* reason);

// "N" (square) or "WxH", each from 1 to 2147483647.
bool parseImageSize(const std::string& text, int* width, int* height, std::string* reason);

// "R,G,B" with each channel a number in 0..1, or "#rrggbb".
bool parseColor(const std::string& text, Vec3d* out, std::string* reason);

// "X,Y,Z", three finite numbers.
bool parseVector(const std::string& text, Vec3d* out, std::string* reason);

// Named views separated by commas, for --views (at most kMaxGridViews).
constexpr size_t kMaxGridViews = 16;
bool parseViewList(const std::string& text, std::vector<ViewAngles>* out, std::string* reason);

// A named view (iso, front, back, left, right, top, bottom) or "AZ,EL" in degrees.
bool parseView(const std::string& text, ViewAngles* out, std::string* reason);

}  // namespace mellarin
