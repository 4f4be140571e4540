// The exported version text.
#include "mellarin_core.h"

namespace {
// Read-only storage for the library's lifetime; every call returns this same pointer.
constexpr char kVersionText[] = "0.1.0";
}  // namespace

extern "C" KEL_API const char* kel_version(void) {
    return kVersionText;
}
