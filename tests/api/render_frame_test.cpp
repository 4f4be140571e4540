// The exported render call's frame: size clamp, validation order, background fill, result.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "support/render_fixture.h"

namespace mellarin {
namespace {

using test::defaultParams;
using test::OwnedMesh;

// Fills the buffer before a call, so that a byte still holding it afterwards counts as not
// written.
const uint8_t kUntouched = 0xc3;

struct CallArgs {
    const float* positions;
    int32_t position_count;
    const uint32_t* indices;
    int32_t index_count;
    const kel_render_params* params;
    uint8_t* rgba;
    int32_t rgba_size;
};

kel_render_stats call(const CallArgs& a) {
    return kel_render_mesh_rgba(a.positions, a.position_count, nullptr, 0, nullptr, 0, a.indices,
                                a.index_count, a.params, a.rgba, a.rgba_size);
}

// Checks from byte offset `from` to the end; an offset at or past the end passes without comparing
// anything.
bool allBytesAre(const std::vector<uint8_t>& buffer, size_t from, uint8_t value) {
    for (size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != value) return false;
    }
    return true;
}

class RenderFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        mesh_.addTriangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
        params_ = defaultParams(4, 3);
        // A 4 by 3 picture takes 48 bytes; the 16 after it show writes past the end.
        buffer_.assign(4 * 3 * 4 + 16, kUntouched);
    }
    // The arguments point into the fixture, so later changes to params_ still reach the call, but
    // resizing the buffer or the mesh arrays would leave the pointers dangling.
    CallArgs valid() {
        return CallArgs{mesh_.positions.data(), 9,        mesh_.indices.data(), 3, &params_,
                        buffer_.data(),         4 * 3 * 4};
    }
    OwnedMesh mesh_;
    kel_render_params params_;
    std::vector<uint8_t> buffer_;
};

TEST_F(RenderFrame, RejectionsReturnTheClampedSizeAndTouchNothing) {
    struct Case {
        const char* name;
        void (*spoil)(CallArgs&);
    };
    // Each case spoils one argument of a valid call, so a rejection can only come from that
    // argument. The counts -9 and -3 are multiples of three, which a remainder test alone would
    // let through.
    const Case cases[] = {
        {"positions null", [](CallArgs& a) { a.positions = nullptr; }},
        {"position_count 8", [](CallArgs& a) { a.position_count = 8; }},
        {"position_count negative", [](CallArgs& a) { a.position_count = -9; }},
        {"indices null", [](CallArgs& a) { a.indices = nullptr; }},
        {"index_count 2", [](CallArgs& a) { a.index_count = 2; }},
        {"index_count negative", [](CallArgs& a) { a.index_count = -3; }},
        {"rgba null", [](CallArgs& a) { a.rgba = nullptr; }},
        {"rgba_size one short", [](CallArgs& a) { a.rgba_size -= 1; }},
        {"rgba_size negative", [](CallArgs& a) { a.rgba_size = -1; }},
        {"rgba_size most negative",
         [](CallArgs& a) { a.rgba_size = std::numeric_limits<int32_t>::min(); }},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so that a write made by one cannot show up as a failure of the
        // next.
        std::fill(buffer_.begin(), buffer_.end(), kUntouched);
        CallArgs args = valid();
        c.spoil(args);
        const kel_render_stats s = call(args);
        // A rejected call still reports the picture size, unlike a call with null params; only the
        // pixel counts are zero.
        EXPECT_EQ(s.width, 4) << c.name;
        EXPECT_EQ(s.height, 3) << c.name;
        EXPECT_EQ(s.hit_pixels, 0) << c.name;
        EXPECT_EQ(s.shadowed_pixels, 0) << c.name;
        EXPECT_TRUE(allBytesAre(buffer_, 0, kUntouched)) << c.name;
    }
}

TEST_F(RenderFrame, NullParamsGiveAllZeros) {
    CallArgs args = valid();
    args.params = nullptr;
    args.positions = nullptr;  // nothing else is even looked at
    const kel_render_stats s = call(args);
    const kel_render_stats zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    EXPECT_TRUE(allBytesAre(buffer_, 0, kUntouched));
}

TEST_F(RenderFrame, BoundaryCountsAreAccepted) {
    const kel_render_stats s = call(valid());  // position_count 9, index_count 3, exact size
    EXPECT_EQ(s.width, 4);
    EXPECT_GT(s.hit_pixels, 0);
    EXPECT_TRUE(allBytesAre(buffer_, 4 * 3 * 4, kUntouched))
        << "bytes past width * height * 4 keep their content";
}

TEST_F(RenderFrame, SizesBelowOneCountAsOne) {
    params_.width = -5;
    params_.height = 0;
    CallArgs args = valid();
    // Width -5 and height 0 both count as 1, so the picture is one pixel and four bytes are
    // exactly enough.
    args.rgba_size = 4;
    const kel_render_stats s = call(args);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
    EXPECT_EQ(buffer_[3], 255);
    EXPECT_TRUE(allBytesAre(buffer_, 4, kUntouched));
}

TEST_F(RenderFrame, HugeImagesAreRejectedWithoutOverflow) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    // The byte counts must be worked out in more than 32 bits. 65536 * 32768 * 4 is 2^33, which
    // would wrap to 0 and seem to fit. 32768 * 16384 * 4 is 2^31, just one byte more than the size
    // passed below.
    const int32_t sizes[][2] = {{big, big}, {big, 1}, {65536, 32768}, {32768, 16384}};
    for (const auto& size : sizes) {
        params_.width = size[0];
        params_.height = size[1];
        CallArgs args = valid();
        // This claims far more than the 64 bytes the buffer really has, so the call must reject
        // the size before it writes any pixel.
        args.rgba_size = big;
        const kel_render_stats s = call(args);
        EXPECT_EQ(s.width, size[0]);
        EXPECT_EQ(s.height, size[1]);
        EXPECT_EQ(s.hit_pixels, 0);
        EXPECT_TRUE(allBytesAre(buffer_, 0, kUntouched));
    }
}

TEST_F(RenderFrame, BackgroundFillsEveryPixelWhenNothingIsHit) {
    // One channel for each case of the conversion to bytes: 0.5 * 255 = 127.5 becomes 128, -1 is
    // clamped to 0 and 2 to 255.
    params_.background[0] = 0.5f;
    params_.background[1] = -1;
    params_.background[2] = 2;
    // The eye at z = -3 looks towards z = -10, which leaves the triangle at z = 0 behind it.
    params_.eye[2] = -3;
    params_.target[2] = -10;  // looking away from the mesh
    const kel_render_stats s = call(valid());
    EXPECT_EQ(s.hit_pixels, 0);
    EXPECT_EQ(s.shadowed_pixels, 0);
    for (size_t px = 0; px < 12; ++px) {
        EXPECT_EQ(buffer_[4 * px + 0], 128);
        EXPECT_EQ(buffer_[4 * px + 1], 0);
        EXPECT_EQ(buffer_[4 * px + 2], 255);
        EXPECT_EQ(buffer_[4 * px + 3], 255);
    }
}

TEST_F(RenderFrame, OptionalAttributesAreNeverValidated) {
    const float few[2] = {0.5f, 0.5f};
    for (int32_t count : {-100, 0, 2, 1000000}) {
        // A count larger than the array is the caller's promise; these tests keep it honest by
        // passing a null array with it, and a real short array only with its true count.
        const kel_render_stats a =
            kel_render_mesh_rgba(mesh_.positions.data(), 9, nullptr, count, nullptr, count,
                                 mesh_.indices.data(), 3, &params_, buffer_.data(), 48);
        EXPECT_GT(a.hit_pixels, 0) << count;
    }
    // Two floats are too few for even one vertex's normal or color, yet the call must still draw
    // the mesh and not reject it.
    const kel_render_stats b =
        kel_render_mesh_rgba(mesh_.positions.data(), 9, few, 2, few, 2, mesh_.indices.data(), 3,
                             &params_, buffer_.data(), 48);
    EXPECT_GT(b.hit_pixels, 0);
}

}  // namespace
}  // namespace mellarin
