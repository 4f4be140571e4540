// Memory placed against an inaccessible page, so that the first access outside it kills the
// process instead of silently reading a neighbour's bytes: the tool for showing that a call
// stays inside the arrays it was handed, exactly at their ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mellarin::test {

enum class GuardSide {
    After,   // the last byte ends a page; the next page is PROT_NONE
    Before,  // the first byte starts a page; the page before is PROT_NONE
};

const char* guardSideName(GuardSide side);

class GuardedBlock {
  public:
    // `bytes` may be 0: the block then has a valid address right at the guard page, and any
    // access through it faults.
    GuardedBlock(size_t bytes, GuardSide side);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

    // From now on a write into the block faults too; reads still work.
    void makeReadOnly();

  private:
    uint8_t* mapping_ = nullptr;
    size_t mapping_bytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
    size_t page_ = 0;
    size_t data_pages_ = 0;
};

// A copy of `values` in a guarded block, read-only unless asked otherwise.
template <typename T>
class GuardedArray {
  public:
    GuardedArray(const std::vector<T>& values, GuardSide side, bool read_only = true)
        : block_(values.size() * sizeof(T), side) {
        if (!values.empty()) std::memcpy(block_.data(), values.data(), values.size() * sizeof(T));
        if (read_only) block_.makeReadOnly();
    }

    T* data() const { return reinterpret_cast<T*>(block_.data()); }
    size_t size() const { return block_.size() / sizeof(T); }

  private:
    GuardedBlock block_;
};

}  // namespace mellarin::test
