// The per-pixel states packed tightly at the start of the output buffer, which frees the rest
// of it for the shadow pass's own use (light_order.h). A pixel's field of `bits` bits holds
// its holder plus one (0 for the background) below its top bit, and that top bit says whether
// its shadow ray turned out occluded. Fields follow one another from bit 0 of byte 0, least
// significant bit first, so the layout is the same on every CPU.
//
// Why packing in place loses nothing: field i ends at bit (i + 1) bits - 1 < 32 (i + 1), so it
// lies in the bytes of pixels 0 .. i, which have all been read when it is written (pixels go in
// increasing order). Why unpacking in place loses nothing when pixels are finished in
// decreasing order: pixel i's final bytes 4 i .. 4 i + 3 lie past the last byte of every field
// j < i (at most ((j + 1) bits - 1) / 8 <= 4 j + 3 for bits <= 32), so no field still to be
// read is overwritten; a field's reads may take bytes beyond it that were already
// overwritten, which its mask drops.
#pragma once

#include <cstdint>

#include "render/triangle_major/shared/pixel_state.h"

namespace mellarin {
namespace triangle_major {

// Wider fields would let the four-byte window of a field start past a shift of 7 bits.
constexpr int32_t kMaxPackedBits = 24;

struct PackedStates {
    uint8_t* bytes;  // the output buffer
    int64_t pixels;
    int32_t bits;
};

// The bits a field needs for `triangles` triangles: holders 1 .. triangles and the
// background's 0 below the occluded bit.
inline int32_t packedStateBits(uint32_t triangles) {
    int32_t bits = 1;
    while (bits < 32 && (triangles >> bits) != 0) {
        ++bits;
    }
    return bits + 1;
}

// The bytes the fields of `pixels` pixels take.
inline int64_t packedStateBytes(int64_t pixels, int32_t bits) {
    return (pixels * bits + 7) / 8;
}

// Every pixel's four-byte state (pixel_state.h) into its field, in increasing order, none
// occluded yet. bits <= kMaxPackedBits: then the four-byte window of field i ends at byte
// 3 i + 3 < 4 pixels, inside the buffer.
inline PackedStates packStates(uint8_t* rgba, int64_t pixels, int32_t bits) {
    uint64_t pending = 0;  // bits not yet written, lowest first
    int32_t pending_bits = 0;
    int64_t out = 0;
    for (int64_t i = 0; i < pixels; ++i) {
        const uint32_t state = loadState(rgba + 4 * i);
        const uint32_t code = isBackground(state) ? 0u : holderOf(state) + 1u;
        pending |= static_cast<uint64_t>(code) << pending_bits;
        pending_bits += bits;
        while (pending_bits >= 8) {
            rgba[out++] = static_cast<uint8_t>(pending);
            pending >>= 8;
            pending_bits -= 8;
        }
    }
    if (pending_bits > 0) {
        rgba[out] = static_cast<uint8_t>(pending);
    }
    return PackedStates{rgba, pixels, bits};
}

// Pixel i's field: 0 for the background, else its holder plus one, with the occluded bit.
inline uint32_t packedField(const PackedStates& states, int64_t i) {
    const int64_t bit = i * states.bits;
    const uint8_t* at = states.bytes + (bit >> 3);
    const uint32_t window = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                            (static_cast<uint32_t>(at[2]) << 16) |
                            (static_cast<uint32_t>(at[3]) << 24);
    return (window >> (bit & 7)) & ((1u << states.bits) - 1u);
}

inline uint32_t occludedBit(const PackedStates& states) {
    return 1u << (states.bits - 1);
}

inline bool fieldHeld(const PackedStates& states, uint32_t field) {
    return (field & (occludedBit(states) - 1u)) != 0;
}

inline uint32_t fieldHolder(const PackedStates& states, uint32_t field) {
    return (field & (occludedBit(states) - 1u)) - 1u;
}

inline void markPackedOccluded(const PackedStates& states, int64_t i) {
    const int64_t bit = i * states.bits + states.bits - 1;
    states.bytes[bit >> 3] = static_cast<uint8_t>(states.bytes[bit >> 3] | (1u << (bit & 7)));
}

}  // namespace triangle_major
}  // namespace mellarin
