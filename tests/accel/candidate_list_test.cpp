// The region's two-byte candidate list: indices come back exactly and in order across changes
// of their high bits, and a full list (entries or runs used up) refuses without changing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/accel_candidate_list.h"

namespace {

using mellarin::accel::CandidateList;
using mellarin::accel::kRegionListCapacity;
using mellarin::accel::kRegionListRuns;

std::vector<uint32_t> contents(const CandidateList& list) {
    std::vector<uint32_t> out;
    mellarin::accel::forEachInList(list, [&](uint32_t k) { out.push_back(k); });
    return out;
}

TEST(CandidateList, IndicesComeBackInOrderAcrossHighBits) {
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {"empty", {}},
        {"low only", {0, 1, 7, 65535}},
        {"across 65536", {65534, 65535, 65536, 65537, 131071, 131072}},
        {"sparse high", {3, 0x10000u * 5 + 9, 0x10000u * 5 + 10, 0x3FFF0000u + 0xFFFFu}},
    };
    for (const Case& c : cases) {
        CandidateList list;
        mellarin::accel::clearList(list);
        for (uint32_t k : c.indices) {
            ASSERT_TRUE(mellarin::accel::appendToList(list, k)) << c.name;
        }
        EXPECT_EQ(contents(list), c.indices) << c.name;
    }
}

TEST(CandidateList, FullWhenEntriesOrRunsAreUsedUp) {
    CandidateList list;
    mellarin::accel::clearList(list);
    std::vector<uint32_t> expected;
    for (int32_t i = 0; i < kRegionListCapacity; ++i) {
        const uint32_t k = static_cast<uint32_t>(i) * 7u;  // crosses several high values
        ASSERT_TRUE(mellarin::accel::appendToList(list, k));
        expected.push_back(k);
    }
    EXPECT_FALSE(mellarin::accel::appendToList(list, 0xFFFFFFu));
    EXPECT_EQ(contents(list), expected);

    mellarin::accel::clearList(list);
    expected.clear();
    for (int32_t r = 0; r < kRegionListRuns; ++r) {
        const uint32_t k = static_cast<uint32_t>(r) << 16;
        ASSERT_TRUE(mellarin::accel::appendToList(list, k));
        ASSERT_TRUE(mellarin::accel::appendToList(list, k + 1));
        expected.push_back(k);
        expected.push_back(k + 1);
    }
    // Same high bits as the last run still fit; a new run does not.
    const uint32_t last = static_cast<uint32_t>(kRegionListRuns - 1) << 16;
    EXPECT_TRUE(mellarin::accel::appendToList(list, last + 2));
    expected.push_back(last + 2);
    EXPECT_FALSE(mellarin::accel::appendToList(list, static_cast<uint32_t>(kRegionListRuns) << 16));
    EXPECT_EQ(contents(list), expected);
}

}  // namespace
