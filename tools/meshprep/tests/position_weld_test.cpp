/*
 * Checks that equal positions share one id, numbered from 0 as new ones turn up, and that the key
 * table keeps its numbering while it grows.
 */
#include "meshprep/position_weld.h"

#include <gtest/gtest.h>

#include <vector>

namespace mellarin {
namespace {

TEST(PositionWeld, SharesIdsByExactBitsInFirstSeenOrder) {
    const std::vector<float> positions = {
        1,     2, 3,       // 0
        0,     0, 0,       // 1
        1,     2, 3,       // 0 again
        -0.0f, 0, 0,       // -0 is the same place as +0
        1,     2, 3.0001f  // close is not equal
    };
    size_t distinct = 0;
    const std::vector<uint32_t> ids = weldPositions(positions.data(), 5, &distinct);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(distinct, 3u);
}

TEST(PositionWeld, TableKeepsEveryKeyAcrossGrowth) {
    FlatKeyTable table(2, 1);  // starts small, grows many times
    for (uint32_t i = 0; i < 5000; ++i) {
        // The second word is i itself, so no two keys are equal and each must be new.
        const uint32_t key[2] = {i * 7919u, i};
        bool inserted = false;
        EXPECT_EQ(table.idOf(key, &inserted), i);
        EXPECT_TRUE(inserted);
    }
    for (uint32_t i = 0; i < 5000; i += 37) {
        const uint32_t key[2] = {i * 7919u, i};
        // Starts as true so that the check below fails unless idOf writes false for a known key.
        bool inserted = true;
        EXPECT_EQ(table.idOf(key, &inserted), i);
        EXPECT_FALSE(inserted);
    }
    EXPECT_EQ(table.size(), 5000u);
}

}  // namespace
}  // namespace mellarin
