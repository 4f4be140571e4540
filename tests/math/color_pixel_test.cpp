/*
 * Checks how float colours become bytes and how those bytes land in an image buffer. The
 * conversion is tested on rounding, out-of-range and non-finite channels. The pixel writer is
 * tested first on a small prefilled buffer, where a stray write shows, then on a sparse mapping
 * large enough to need 64-bit offsets.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "math/color.h"
#include "math/pixel.h"

namespace mellarin {
namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

TEST(Rgb8FromFloats, ClampsThenScalesEachChannel) {
    struct Case {
        std::array<float, 3> in;
        std::array<int, 3> out;
    };
    const Case cases[] = {
        {{0.5f, 0.3f, 0.1f}, {128, 77, 26}},  // 0.3 * 255 is 76.5 in float and goes up
        {{0.0f, 1.0f, 0.2f}, {0, 255, 51}},
        {{-1.0f, 2.0f, nan}, {0, 255, 255}},
        {{-inf, inf, -0.0f}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        const Rgb8 rgb = rgb8FromFloats(c.in.data());
        EXPECT_EQ(rgb.r, c.out[0]);
        EXPECT_EQ(rgb.g, c.out[1]);
        EXPECT_EQ(rgb.b, c.out[2]);
    }
}

TEST(WritePixel, WritesExactlyTheFourBytesOfThePixel) {
    const int32_t width = 3;
    struct Case {
        int32_t x;
        int32_t y;
        size_t first_byte;
    };
    // The last case is (1 * 3 + 2) * 4 = 20, the final pixel of the 24-byte buffer.
    const Case cases[] = {{0, 0, 0}, {width - 1, 0, 4 * width - 4}, {0, 1, 4 * width}, {2, 1, 20}};
    for (const Case& c : cases) {
        // The fill differs from all four bytes written, so any byte changed outside the pixel is
        // noticed.
        std::vector<uint8_t> buffer(4 * width * 2, 0x5a);
        writePixel(buffer.data(), width, c.x, c.y, Rgb8{1, 2, 3});
        for (size_t i = 0; i < buffer.size(); ++i) {
            const size_t k = i - c.first_byte;
            if (i >= c.first_byte && k < 4) {
                const uint8_t expected[4] = {1, 2, 3, 255};
                EXPECT_EQ(buffer[i], expected[k]) << "byte " << i;
            } else {
                EXPECT_EQ(buffer[i], 0x5a) << "byte " << i << " must keep its content";
            }
        }
    }
}

TEST(WritePixel, OffsetIsFormedIn64Bits) {
    // Row 1 of a 2^30-pixel-wide image starts at byte 2^32; a 32-bit product would wrap to 0.
    // The mapping is reserved, not committed: only the two touched pages become real memory.
    const size_t row_bytes = size_t{4} << 30;
    // The extra 4096 bytes hold the start of row 1, the only part of that row the test touches.
    const size_t size = row_bytes + 4096;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    uint8_t* buffer = static_cast<uint8_t*>(mapping);
    writePixel(buffer, int32_t{1} << 30, 0, 1, Rgb8{9, 8, 7});
    // These are EXPECT checks, so a failure still reaches munmap. Anonymous memory reads as zero
    // until written, which is what gives the last two checks their meaning.
    EXPECT_EQ(buffer[row_bytes], 9);
    EXPECT_EQ(buffer[row_bytes + 3], 255);
    EXPECT_EQ(buffer[row_bytes + 4], 0);
    EXPECT_EQ(buffer[0], 0) << "the offset wrapped to the start of the buffer";
    munmap(mapping, size);
}

}  // namespace
}  // namespace mellarin
