#include "guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace mellarin::test {

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

const char* guardSideName(GuardSide side) {
    return side == GuardSide::After ? "After" : "Before";
}

// Layout: one PROT_NONE page, the data pages, one PROT_NONE page. Both ends are guarded
// whatever the side, so the side only decides which end of the data is flush with a guard.
GuardedBlock::GuardedBlock(size_t bytes, GuardSide side) : bytes_(bytes) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    data_pages_ = (bytes + page_ - 1) / page_;
    mapping_bytes_ = (data_pages_ + 2) * page_;
    void* mapping = mmap(nullptr, mapping_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) fail("mmap");
    mapping_ = static_cast<uint8_t*>(mapping);
    uint8_t* first_data_page = mapping_ + page_;
    if (data_pages_ > 0 &&
        mprotect(first_data_page, data_pages_ * page_, PROT_READ | PROT_WRITE) != 0) {
        fail("mprotect");
    }
    data_ =
        side == GuardSide::Before ? first_data_page : first_data_page + data_pages_ * page_ - bytes;
}

GuardedBlock::~GuardedBlock() {
    munmap(mapping_, mapping_bytes_);
}

void GuardedBlock::makeReadOnly() {
    if (data_pages_ > 0 && mprotect(mapping_ + page_, data_pages_ * page_, PROT_READ) != 0) {
        fail("mprotect");
    }
}

}  // namespace mellarin::test
