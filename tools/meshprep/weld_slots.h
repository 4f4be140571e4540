// The weld's hash table memory (vertex_weld.h): count zeroed 64-bit slots. Probes land anywhere
// in a big table, so the program puts it on huge pages where the system has them
// (weld_slots_huge_pages.cpp, which throws std::bad_alloc when the memory is not there); the
// WebAssembly module has neither pages to choose nor exceptions (weld_slots_plain.cpp, which
// traps).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mellarin {

uint64_t* allocateWeldSlots(size_t count);
void freeWeldSlots(uint64_t* slots);

}  // namespace mellarin
