// The weld's table from the allocator, for builds without pages to choose or exceptions (the
// WebAssembly module): a failed allocation traps (weld_slots.h).
#include <cstdlib>

#include "meshprep/weld_slots.h"

namespace mellarin {

uint64_t* allocateWeldSlots(size_t count) {
    void* memory = std::calloc(count, sizeof(uint64_t));
    if (memory == nullptr) __builtin_trap();
    return static_cast<uint64_t*>(memory);
}

void freeWeldSlots(uint64_t* slots) {
    std::free(slots);
}

}  // namespace mellarin
