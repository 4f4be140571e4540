// Sequential reader over a fuzz input. Fields are taken front to back in a fixed order, so a
// hand-made seed reads like the argument list it stands for; an exhausted input reads as
// zeros, which keeps every prefix of an input meaningful.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mellarin::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint32_t u32() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<uint32_t>(byte()) << shift;
        }
        return value;
    }

    int32_t i32() {
        const uint32_t bits = u32();
        int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // One selector byte: 0..159 give a small value on a 1/16 grid in [-5, 4.9375] (the common
    // case, one byte per float), 160..239 an edge value (signed zeros, NaN, infinities,
    // extremes, denormals), 240..255 the next four bytes as raw float bits.
    float number() {
        const uint8_t selector = byte();
        if (selector < 160) {
            return static_cast<float>(static_cast<int>(selector) - 80) / 16.0f;
        }
        if (selector < 240) {
            return kEdgeFloats[(selector - 160u) % kEdgeFloatCount];
        }
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A vertex index: mostly a vertex of the mesh or just past it, sometimes one of the values
    // that break index arithmetic done in 32 bits or in signed types, sometimes raw bits.
    uint32_t index(uint32_t vertex_count) {
        const uint8_t selector = byte();
        if (selector < 200) {
            return selector % (vertex_count + 2u);
        }
        if (selector < 250) {
            return kEdgeIndices[(selector - 200u) % kEdgeIndexCount];
        }
        return u32();
    }

    // A count of array elements around `natural` (the count that exactly fits the data):
    // negative, zero, short, exact, one or two spare elements, or arbitrary, never above
    // `limit`.
    int32_t count(int32_t natural, int32_t limit) {
        const uint8_t selector = byte();
        int32_t value = 0;
        switch (selector % 8u) {
            case 0:
                value = selector >= 128 ? std::numeric_limits<int32_t>::min()
                                        : -1 - static_cast<int32_t>(byte());
                break;
            case 1:
                value = 0;
                break;
            case 2:
                value = natural;
                break;
            case 3:
                value = natural + 1;
                break;
            case 4:
                value = natural + 2;
                break;
            case 5:
                value = natural - 1;
                break;
            case 6:
                value = natural - 3;
                break;
            default:
                value = static_cast<int32_t>(byte());
                break;
        }
        return value > limit ? limit : value;
    }

  private:
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    static constexpr float kEdgeFloats[] = {0.0f,
                                            -0.0f,
                                            1.0f,
                                            -1.0f,
                                            std::numeric_limits<float>::quiet_NaN(),
                                            -std::numeric_limits<float>::quiet_NaN(),
                                            kInf,
                                            -kInf,
                                            std::numeric_limits<float>::max(),
                                            std::numeric_limits<float>::lowest(),
                                            std::numeric_limits<float>::min(),
                                            std::numeric_limits<float>::denorm_min(),
                                            1e-7f,
                                            1e-30f,
                                            1e7f,
                                            1e30f,
                                            -1e30f,
                                            0.0001f,
                                            0.5f,
                                            180.0f,
                                            360.0f,
                                            179.99f};
    static constexpr size_t kEdgeFloatCount = sizeof kEdgeFloats / sizeof kEdgeFloats[0];

    static constexpr uint32_t kEdgeIndices[] = {0xFFFFFFFFu, 1431655766u, 1431655765u, 1431655767u,
                                                0x80000000u, 0x7FFFFFFFu, 0xAAAAAAABu, 0x55555555u,
                                                0xFFFFFFFEu, 715827883u};
    static constexpr size_t kEdgeIndexCount = sizeof kEdgeIndices / sizeof kEdgeIndices[0];

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace mellarin::fuzz
