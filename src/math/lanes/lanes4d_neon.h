// Four double lanes in two NEON registers (AArch64). One of the forms of lanes4d.h.
#pragma once

#include <arm_neon.h>

#include <cstdint>

// Runs arithmetic, comparisons and conversions on four doubles held as two 128-bit halves, lanes 0
// and 1 in lo and lanes 2 and 3 in hi, neither half affecting the other. Comparisons give a DM,
// which both, either and butNot combine and which select or laneBits then turns into values or an
// integer. There is no shared state. The helper macros expect operands named a and b, and are
// undefined again at the end.
#define MELLARIN_LANE4D_OP inline

namespace mellarin {
namespace lanes4d_neon {

struct D {
    float64x2_t lo;
    float64x2_t hi;
};
// Each 64-bit lane is all ones or all zeros. select picks bit by bit and laneBits samples one bit
// per lane, so a partly set lane would break both.
struct DM {
    uint64x2_t lo;
    uint64x2_t hi;
};

inline D splat(double x) {
    return D{vdupq_n_f64(x), vdupq_n_f64(x)};
}
inline D load(const double* p) {
    return D{vld1q_f64(p), vld1q_f64(p + 2)};
}
inline void store(double* p, D a) {
    vst1q_f64(p, a.lo);
    vst1q_f64(p + 2, a.hi);
}
inline D widen(const float* p) {
    const float32x4_t f = vld1q_f32(p);
    return D{vcvt_f64_f32(vget_low_f32(f)), vcvt_high_f64_f32(f)};
}
// The integers are widened to 64 bits first, because the two-lane conversion to double takes
// 64-bit integers. Every int32 is exact as a double.
inline D fromInt(const int32_t* p) {
    const int32x4_t i = vld1q_s32(p);
    return D{vcvtq_f64_s64(vmovl_s32(vget_low_s32(i))), vcvtq_f64_s64(vmovl_high_s32(i))};
}
#define MELLARIN_LANES4D_BOTH(op)      \
    return D {                         \
        op(a.lo, b.lo), op(a.hi, b.hi) \
    }
#define MELLARIN_LANES4D_ONE(op) \
    return D {                   \
        op(a.lo), op(a.hi)       \
    }
#define MELLARIN_LANES4D_TEST(op)      \
    return DM {                        \
        op(a.lo, b.lo), op(a.hi, b.hi) \
    }
inline D add(D a, D b) {
    MELLARIN_LANES4D_BOTH(vaddq_f64);
}
inline D sub(D a, D b) {
    MELLARIN_LANES4D_BOTH(vsubq_f64);
}
inline D mul(D a, D b) {
    MELLARIN_LANES4D_BOTH(vmulq_f64);
}
inline D div(D a, D b) {
    MELLARIN_LANES4D_BOTH(vdivq_f64);
}
inline D root(D a) {
    MELLARIN_LANES4D_ONE(vsqrtq_f64);
}
inline D absolute(D a) {
    MELLARIN_LANES4D_ONE(vabsq_f64);
}
inline D negate(D a) {
    MELLARIN_LANES4D_ONE(vnegq_f64);
}
inline D roundUp(D a) {
    MELLARIN_LANES4D_ONE(vrndpq_f64);
}
inline D roundDown(D a) {
    MELLARIN_LANES4D_ONE(vrndmq_f64);
}
inline DM less(D a, D b) {
    MELLARIN_LANES4D_TEST(vcltq_f64);
}
inline DM greater(D a, D b) {
    MELLARIN_LANES4D_TEST(vcgtq_f64);
}
inline DM lessEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(vcleq_f64);
}
inline DM greaterEqual(D a, D b) {
    MELLARIN_LANES4D_TEST(vcgeq_f64);
}
// NEON has no 64-bit NOT, so the mask is flipped as 32-bit lanes; the operation is bitwise, so
// lane width does not matter.
inline uint64x2_t invert(uint64x2_t m) {
    return vreinterpretq_u64_u32(vmvnq_u32(vreinterpretq_u32_u64(m)));
}
inline DM notEqual(D a, D b) {
    return DM{invert(vceqq_f64(a.lo, b.lo)), invert(vceqq_f64(a.hi, b.hi))};
}
// Not the same as greaterEqual: with a NaN operand less is false, so this is true while
// greaterEqual is false.
inline DM notLess(D a, D b) {
    const DM m = less(a, b);
    return DM{invert(m.lo), invert(m.hi)};
}
inline DM notLessEqual(D a, D b) {
    const DM m = lessEqual(a, b);
    return DM{invert(m.lo), invert(m.hi)};
}
inline D select(DM m, D a, D b) {
    return D{vbslq_f64(m.lo, a.lo, b.lo), vbslq_f64(m.hi, a.hi, b.hi)};
}
// minpd and maxpd's choice: a < b ? a : b and a > b ? a : b.
inline D minimum(D a, D b) {
    // A tie or a NaN gives b: minimum(NaN, 1) is 1 and minimum(1, NaN) is NaN. vminq_f64 would
    // give NaN for both.
    return select(less(a, b), a, b);
}
inline D maximum(D a, D b) {
    return select(greater(a, b), a, b);
}
inline DM both(DM a, DM b) {
    return DM{vandq_u64(a.lo, b.lo), vandq_u64(a.hi, b.hi)};
}
inline DM either(DM a, DM b) {
    return DM{vorrq_u64(a.lo, b.lo), vorrq_u64(a.hi, b.hi)};
}
// Keeps a where b is clear. The butNot of the eight-lane headers takes its operands the other way
// round.
inline DM butNot(DM a, DM b) {
    return DM{vbicq_u64(a.lo, b.lo), vbicq_u64(a.hi, b.hi)};
}
inline DM noLanes() {
    return DM{vdupq_n_u64(0), vdupq_n_u64(0)};
}
inline DM allLanes() {
    return DM{vdupq_n_u64(~0ull), vdupq_n_u64(~0ull)};
}
// Lane i keeps bit i of its own mask, so no shifts are needed: lanes 0 and 2 set give 1 | 4 = 5.
inline uint32_t laneBits(DM m) {
    return static_cast<uint32_t>(vgetq_lane_u64(m.lo, 0) & 1u) |
           static_cast<uint32_t>(vgetq_lane_u64(m.lo, 1) & 2u) |
           static_cast<uint32_t>(vgetq_lane_u64(m.hi, 0) & 4u) |
           static_cast<uint32_t>(vgetq_lane_u64(m.hi, 1) & 8u);
}
// Truncated towards zero as x86's cvttpd2dq: INT32_MIN where NaN or outside the int32 range.
inline void storeTruncated(int32_t* p, D a) {
    double v[4];
    store(v, a);
    for (int i = 0; i < 4; ++i) {
        // The test comes before the cast because casting NaN or an out-of-range double is
        // undefined. Both bounds are exclusive, so 2147483647.9 still becomes 2147483647.
        p[i] = v[i] > -2147483649.0 && v[i] < 2147483648.0 ? static_cast<int32_t>(v[i]) : INT32_MIN;
    }
}

#undef MELLARIN_LANES4D_BOTH
#undef MELLARIN_LANES4D_ONE
#undef MELLARIN_LANES4D_TEST

}  // namespace lanes4d_neon
}  // namespace mellarin
