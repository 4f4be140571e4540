// The guard helper itself: every byte of a block is usable, and the first byte outside it on
// the guarded side (or any byte of an empty block, or a write to a read-only one) kills the
// process. Without this the guard-page tests of the library could pass by not guarding.
#include "guarded_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mellarin::test {
namespace {

uint8_t readAt(const uint8_t* base, std::ptrdiff_t offset) {
    const auto address =
        reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset);
    return *reinterpret_cast<const volatile uint8_t*>(address);
}

void writeAt(uint8_t* base, std::ptrdiff_t offset, uint8_t value) {
    const auto address =
        reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset);
    *reinterpret_cast<volatile uint8_t*>(address) = value;
}

class GuardedBlockTest : public ::testing::TestWithParam<std::tuple<GuardSide, size_t>> {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(GuardedBlockTest, EveryByteInsideIsUsableAndTheGuardedNeighbourKills) {
    const auto [side, bytes] = GetParam();
    GuardedBlock block(bytes, side);
    ASSERT_EQ(block.size(), bytes);
    for (size_t i = 0; i < bytes; ++i)
        writeAt(block.data(), static_cast<std::ptrdiff_t>(i), static_cast<uint8_t>(i * 7));
    for (size_t i = 0; i < bytes; ++i)
        ASSERT_EQ(readAt(block.data(), static_cast<std::ptrdiff_t>(i)),
                  static_cast<uint8_t>(i * 7));
    const std::ptrdiff_t outside =
        side == GuardSide::After ? static_cast<std::ptrdiff_t>(bytes) : -1;
    EXPECT_DEATH(readAt(block.data(), outside), "");
    EXPECT_DEATH(writeAt(block.data(), outside, 1), "");
}

TEST_P(GuardedBlockTest, ReadOnlyBlockKeepsItsBytesAndRejectsWrites) {
    const auto [side, bytes] = GetParam();
    std::vector<uint8_t> values(bytes);
    for (size_t i = 0; i < bytes; ++i) values[i] = static_cast<uint8_t>(i ^ 0x5A);
    GuardedArray<uint8_t> array(values, side);
    ASSERT_EQ(array.size(), bytes);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(array.data()[i], values[i]);
    EXPECT_DEATH(writeAt(array.data(), 0, 1), "");
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<GuardSide, size_t>>& info) {
    return std::string(guardSideName(std::get<0>(info.param))) + "_" +
           std::to_string(std::get<1>(info.param)) + "_bytes";
}

// 0 (a pointer right at a guard), sizes that fill part of a page, exactly one, and just more.
INSTANTIATE_TEST_SUITE_P(Sizes, GuardedBlockTest,
                         ::testing::Combine(::testing::Values(GuardSide::After, GuardSide::Before),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{36},
                                                              size_t{4096}, size_t{4097})),
                         caseName);

}  // namespace
}  // namespace mellarin::test
