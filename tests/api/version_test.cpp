/*
 * Pins the version text and the single address that repeated calls must return.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mellarin_core.h"

TEST(Version, ConstantTextAtOneAddress) {
    const char* first = kel_version();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "0.1.0");
    EXPECT_EQ(kel_version(), first);
}
