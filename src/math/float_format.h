// Build-time guarantees the exact arithmetic relies on.
#pragma once

#include <cfloat>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559, "float must be IEEE 754 binary32");
static_assert(std::numeric_limits<float>::digits == 24, "float must have a 24-bit significand");
static_assert(sizeof(float) == 4, "float must be 32 bits");
// Intermediates must be rounded to float after every operation, never kept wider.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");
#if defined(__FAST_MATH__)
#error "the library must not be built with fast-math: its results depend on exact IEEE rounding"
#endif
