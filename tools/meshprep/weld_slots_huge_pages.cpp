// The weld's table on huge pages where the system has them (weld_slots.h).
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "meshprep/weld_slots.h"

namespace mellarin {

uint64_t* allocateWeldSlots(size_t count) {
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t bytes = count * sizeof(uint64_t);
    // From 262144 slots (2 MiB) on, the table starts on a huge page boundary; the size is rounded
    // up to a multiple of the alignment.
    const size_t alignment = bytes >= kHugePage ? kHugePage : 64;
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    // Asked before memset first touches the pages; if refused, the table works on ordinary ones.
    if (alignment == kHugePage) ::madvise(memory, rounded, MADV_HUGEPAGE);
    std::memset(memory, 0, bytes);
    return static_cast<uint64_t*>(memory);
}

void freeWeldSlots(uint64_t* slots) {
    std::free(slots);
}

}  // namespace mellarin
