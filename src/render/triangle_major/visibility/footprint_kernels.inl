// The footprint kernels of the kernel table (RowSpansFn, LaneRowSpansFn), written once over the
// double lanes of math/lanes4d.h and included, inside an unnamed namespace, by each instruction
// set's table (kernels_scalar.cpp, kernels_avx2.cpp).
//
// Exactness: every lane performs rowSpan's operations in its order on its operands, one IEEE
// double lane operation for each scalar one: products, sums, quotients and square roots
// correctly rounded, never fused; |x| as a cleared sign bit, ceil and floor, which are exact.
// Every comparison is the same ordered or unordered predicate as the scalar one, and every
// `p ? a : b` a selection on that predicate, except where minimum / maximum's choice (the first
// operand when it compares less / greater, else the second) is that very choice. So each field
// comes out bit for bit as rowSpan's.

namespace D4 = lanes4d;

namespace footprint_lanes {

using V = D4::D;
using VM = D4::DM;

MELLARIN_LANE4D_OP V set(double v) {
    return D4::splat(v);
}

// rowSpan for rows y0 .. y0 + 3 of one footprint, one row per lane; the forms' coefficients
// a, b, c and inv_a of form k at a[k * stride] and so on.
MELLARIN_LANE_FN inline uint32_t rowSpansOf(const double* a, const double* b, const double* c,
                                            const double* inv_a, int32_t stride, int32_t width,
                                            int32_t y0, int32_t* first, int32_t* last) {
    // rowInterval with strip [-2, w + 1].
    const int32_t rows_y[4] = {y0, y0 + 1, y0 + 2, y0 + 3};
    const V y = D4::fromInt(rows_y);
    const V zero = set(0.0);
    const V w = set(static_cast<double>(width));
    V low = set(-2.0);
    V high = D4::add(w, set(1.0));
    VM flat_negative = D4::noLanes();
    for (int32_t k = 0; k < 4; ++k) {
        const V rest = D4::add(set(c[k * stride]), D4::mul(set(b[k * stride]), y));
        const V bound = D4::mul(D4::negate(rest), set(inv_a[k * stride]));
        if (a[k * stride] > 0.0) {
            low = D4::maximum(bound, low);
        } else if (a[k * stride] < 0.0) {
            high = D4::minimum(bound, high);
        } else {
            flat_negative = D4::either(flat_negative, D4::less(rest, zero));
        }
    }
    // rowSpan's ends and its test: !(from <= to) || from > last_column || to < 0.0 is empty.
    const V from = D4::roundUp(D4::sub(low, set(0.001)));
    const V to = D4::roundDown(D4::add(high, set(0.001)));
    const V last_column = D4::sub(w, set(1.0));
    const VM none = D4::either(D4::either(flat_negative, D4::notLessEqual(from, to)),
                               D4::either(D4::greater(from, last_column), D4::less(to, zero)));
    const uint32_t rows = ~D4::laneBits(none) & 0xFu;
    if (rows != 0) {
        // Clamped to the picture in double first, as rowSpan does, so every kept row converts.
        D4::storeTruncated(first, D4::select(D4::less(from, zero), zero, from));
        D4::storeTruncated(last, D4::select(D4::greater(to, last_column), last_column, to));
    }
    return rows;
}

}  // namespace footprint_lanes

MELLARIN_LANE_FN uint32_t rowSpansLanes(const Footprint& fp, int32_t width, int32_t y0,
                                        int32_t* first, int32_t* last) {
    return footprint_lanes::rowSpansOf(fp.a, fp.b, fp.c, fp.inv_a, 1, width, y0, first, last);
}

MELLARIN_LANE_FN uint32_t laneRowSpansLanes(const FootprintBatch& batch, int32_t lane,
                                            int32_t width, int32_t y0, int32_t* first,
                                            int32_t* last) {
    return footprint_lanes::rowSpansOf(&batch.a[0][lane], &batch.b[0][lane], &batch.c[0][lane],
                                       &batch.inv_a[0][lane], kFootprintLanes, width, y0, first,
                                       last);
}
