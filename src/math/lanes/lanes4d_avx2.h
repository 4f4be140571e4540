// Four double lanes in one AVX2 register. Functions carry the target attribute, so include only
// from translation units reached through an AVX2 kernel table. One of the forms of lanes4d.h.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define MELLARIN_LANE4D_OP __attribute__((target("avx2,fma"))) inline

namespace mellarin {
namespace lanes4d_avx2 {

struct D {
    __m256d v;
};
struct DM {
    __m256d v;  // all ones or all zeros per lane
};

MELLARIN_LANE4D_OP D splat(double x) {
    return D{_mm256_set1_pd(x)};
}
MELLARIN_LANE4D_OP D load(const double* p) {
    return D{_mm256_loadu_pd(p)};
}
MELLARIN_LANE4D_OP void store(double* p, D a) {
    _mm256_storeu_pd(p, a.v);
}
MELLARIN_LANE4D_OP D widen(const float* p) {
    return D{_mm256_cvtps_pd(_mm_loadu_ps(p))};
}
MELLARIN_LANE4D_OP D fromInt(const int32_t* p) {
    return D{_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
}
MELLARIN_LANE4D_OP D add(D a, D b) {
    return D{_mm256_add_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D sub(D a, D b) {
    return D{_mm256_sub_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D mul(D a, D b) {
    return D{_mm256_mul_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D div(D a, D b) {
    return D{_mm256_div_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D root(D a) {
    return D{_mm256_sqrt_pd(a.v)};
}
MELLARIN_LANE4D_OP D absolute(D a) {
    return D{_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)};
}
MELLARIN_LANE4D_OP D negate(D a) {
    return D{_mm256_xor_pd(_mm256_set1_pd(-0.0), a.v)};
}
MELLARIN_LANE4D_OP D roundUp(D a) {
    return D{_mm256_round_pd(a.v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)};
}
MELLARIN_LANE4D_OP D roundDown(D a) {
    return D{_mm256_round_pd(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
}
// minpd and maxpd: a < b ? a : b and a > b ? a : b.
MELLARIN_LANE4D_OP D minimum(D a, D b) {
    return D{_mm256_min_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D maximum(D a, D b) {
    return D{_mm256_max_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP D select(DM m, D a, D b) {
    return D{_mm256_blendv_pd(b.v, a.v, m.v)};
}
MELLARIN_LANE4D_OP DM less(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
MELLARIN_LANE4D_OP DM greater(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)};
}
MELLARIN_LANE4D_OP DM lessEqual(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)};
}
MELLARIN_LANE4D_OP DM greaterEqual(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)};
}
MELLARIN_LANE4D_OP DM notEqual(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_UQ)};
}
MELLARIN_LANE4D_OP DM notLess(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_NLT_UQ)};
}
MELLARIN_LANE4D_OP DM notLessEqual(D a, D b) {
    return DM{_mm256_cmp_pd(a.v, b.v, _CMP_NLE_UQ)};
}
MELLARIN_LANE4D_OP DM both(DM a, DM b) {
    return DM{_mm256_and_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP DM either(DM a, DM b) {
    return DM{_mm256_or_pd(a.v, b.v)};
}
MELLARIN_LANE4D_OP DM butNot(DM a, DM b) {
    return DM{_mm256_andnot_pd(b.v, a.v)};
}
MELLARIN_LANE4D_OP DM noLanes() {
    return DM{_mm256_setzero_pd()};
}
MELLARIN_LANE4D_OP DM allLanes() {
    return DM{_mm256_castsi256_pd(_mm256_set1_epi64x(-1))};
}
MELLARIN_LANE4D_OP uint32_t laneBits(DM m) {
    return static_cast<uint32_t>(_mm256_movemask_pd(m.v));
}
// cvttpd2dq: truncated towards zero, INT32_MIN where NaN or outside the int32 range.
MELLARIN_LANE4D_OP void storeTruncated(int32_t* p, D a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_cvttpd_epi32(a.v));
}

}  // namespace lanes4d_avx2
}  // namespace mellarin
