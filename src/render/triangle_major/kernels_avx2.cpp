// The AVX2 + FMA kernels, reached only through avx2Kernels() when the CPU has them.
//
// Exactness: each lane performs primaryDirection's and intersectTriangle's operations in the
// same order on the same float operands (lanes_avx2.h). Rejections are the walk's ordered
// comparisons, so a lane behaves as the walk does for every value.
#include "geometry/intersect.h"
#include "render/shading.h"
#include "render/triangle_major/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include "render/triangle_major/lanes_avx2.h"

namespace mellarin {
namespace triangle_major {
namespace {

using lanes::cross8;
using lanes::dot8;
using lanes::splat;
using lanes::V3;

// intersectTriangle itself, compiled for a CPU with FMA: its std::fma become single vfmadd
// instructions instead of calls, with the same single rounding.
MELLARIN_AVX2 float heldTAvx2(Vec3 eye, Vec3 direction, const Triangle& triangle) {
    // The accept result is dropped because coverPixel asks only about the triangle already holding
    // the pixel. The pixel state stores the holder's index but no distance, so t is worked out
    // again here for the same ray.
    Hit held = emptyHit();
    (void)intersectTriangle(eye, direction, triangle, &held);
    return held.t;
}

// Tests pixels x0 to x0 + n - 1 of row y against one triangle; bit i of the result is pixel x0 +
// i. All eight lanes are computed and stored whatever n is, so t_out, dx, dy and dz each need room
// for eight floats, and entries without a result bit are not hits.
MELLARIN_AVX2 uint32_t rowTestAvx2(const RowCover& cover, int32_t x0, int32_t n, int32_t y,
                                   float* t_out, float* dx, float* dy, float* dz) {
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const V3 d = lanes::primaryDirections8(*cover.setup, xs, _mm256_set1_epi32(y), cover.width,
                                           cover.height);
    _mm256_storeu_ps(dx, d.x);
    _mm256_storeu_ps(dy, d.y);
    _mm256_storeu_ps(dz, d.z);
    const PrimaryTerms& terms = *cover.terms;
    const V3 pvec = cross8(d, splat(terms.edge2));
    const __m256 det = dot8(splat(terms.edge1), pvec);
    // Clears only the sign bit of each lane, which gives |det| for the epsilon test.
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // Not rejected: !(|det| < eps), !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin).
    __m256 keep = _mm256_cmp_ps(_mm256_and_ps(det, abs_mask), _mm256_set1_ps(kDeterminantEpsilon),
                                _CMP_NLT_UQ);
    // The walk leaves before dividing when det is too small. Here every lane divides, and a zero
    // det may give an infinity or NaN, but that lane's bit in keep is already clear and the later
    // steps only AND into it.
    const __m256 inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
    const __m256 u = _mm256_mul_ps(dot8(splat(terms.tvec), pvec), inv_det);
    // The unordered predicates are true for NaN, just as the walk's u < 0 is false for NaN and
    // does not reject. An ordered >= would drop hits that the walk keeps.
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    // tvec, qvec and tnum do not depend on the ray direction, so one set of terms serves the whole
    // row.
    const __m256 v = _mm256_mul_ps(dot8(d, splat(terms.qvec)), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(terms.tnum), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    _mm256_storeu_ps(t_out, t);
    // Drops lanes past the row's end: n = 3 gives binary 111, so only bits 0 to 2 survive.
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

// shadowOccludes for eight origins against one triangle.
MELLARIN_AVX2 uint32_t shadowRaysTestAvx2(const ShadowTerms& terms, const float* ox,
                                          const float* oy, const float* oz, int32_t n) {
    // Eight floats are read from each array even when n is smaller, so all eight must be readable.
    const V3 tvec{_mm256_sub_ps(_mm256_loadu_ps(ox), _mm256_set1_ps(terms.pos0.x)),
                  _mm256_sub_ps(_mm256_loadu_ps(oy), _mm256_set1_ps(terms.pos0.y)),
                  _mm256_sub_ps(_mm256_loadu_ps(oz), _mm256_set1_ps(terms.pos0.z))};
    // There is no determinant test here: shadowTerms has already turned away triangles that fail
    // it.
    const __m256 inv_det = _mm256_set1_ps(terms.inv_det);
    // Not rejected: !(u < 0), !(u > 1), !(v < 0), !(u + v > 1), !(t < tmin); then t < max_t.
    const __m256 u = _mm256_mul_ps(dot8(tvec, splat(terms.pvec)), inv_det);
    __m256 keep = _mm256_cmp_ps(u, _mm256_setzero_ps(), _CMP_NLT_UQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const V3 qvec = cross8(tvec, splat(terms.edge1));
    const __m256 v = _mm256_mul_ps(dot8(splat(terms.light), qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NLT_UQ));
    keep =
        _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f), _CMP_NGT_UQ));
    const __m256 t = _mm256_mul_ps(dot8(splat(terms.edge2), qvec), inv_det);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kMinHitT), _CMP_NLT_UQ));
    // This comparison is ordered, unlike those above, so a NaN t that passed them fails here, as t
    // < kShadowMaxT does in shadowOccludes.
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(t, _mm256_set1_ps(kShadowMaxT), _CMP_LT_OQ));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

// Selects the rays whose two across values lie within select's bounds, ends included, whose along
// value is at most along_hi, and which are not yet occluded. The comparisons are ordered, so a NaN
// coordinate deselects its ray.
MELLARIN_AVX2 uint32_t shadowSelectAvx2(const float* across_a, const float* across_b,
                                        const float* along, const uint8_t* occluded, int32_t n,
                                        const ShadowRaySelect& select) {
    const __m256 a = _mm256_loadu_ps(across_a);
    const __m256 b = _mm256_loadu_ps(across_b);
    __m256 keep = _mm256_cmp_ps(a, _mm256_set1_ps(select.lo[0]), _CMP_GE_OQ);
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(a, _mm256_set1_ps(select.hi[0]), _CMP_LE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, _mm256_set1_ps(select.lo[1]), _CMP_GE_OQ));
    keep = _mm256_and_ps(keep, _mm256_cmp_ps(b, _mm256_set1_ps(select.hi[1]), _CMP_LE_OQ));
    keep = _mm256_and_ps(
        keep, _mm256_cmp_ps(_mm256_loadu_ps(along), _mm256_set1_ps(select.along_hi), _CMP_LE_OQ));
    // Copies eight flag bytes at once whatever n is; memcpy asks for no alignment.
    uint64_t flags = 0;
    __builtin_memcpy(&flags, occluded, sizeof(flags));
    // Widens each flag byte to a 32-bit lane: 0 becomes all ones and keeps the ray, any other
    // value becomes zero and drops it.
    const __m256i open =
        _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(flags))),
                           _mm256_setzero_si256());
    keep = _mm256_and_ps(keep, _mm256_castsi256_ps(open));
    const uint32_t lanes = n >= 8 ? 0xFFu : (1u << n) - 1u;
    return static_cast<uint32_t>(_mm256_movemask_ps(keep)) & lanes;
}

// Entries are matched by position, so their order must follow the declaration of Kernels.
const Kernels kAvx2Kernels{footprintsAvx2,
                           rowSpansAvx2,
                           heldTAvx2,
                           rowTestAvx2,
                           accel::shadowLoadCullAvx2,
                           shadowRaysTestAvx2,
                           shadeGroupAvx2,
                           shadowSelectAvx2,
                           accel::shadowPrepassAvx2};

}  // namespace

// Does no CPU check itself; the caller must have made it before calling through the table.
const Kernels& avx2Kernels() {
    return kAvx2Kernels;
}

}  // namespace triangle_major
}  // namespace mellarin

#else

namespace mellarin {
namespace triangle_major {

// On other processors the scalar table stands in, so callers still link and get a working set of
// kernels.
const Kernels& avx2Kernels() {
    return scalarKernels();
}

}  // namespace triangle_major
}  // namespace mellarin

#endif
