/*
 * Checks how an index range is split over threads, using counters that the body itself updates;
 * they are atomic because several ranges may run at once.
 */
#include "meshprep/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace mellarin {
namespace {

TEST(ParallelFor, EveryElementOnceWhateverTheSplit) {
    struct Case {
        size_t count;
        unsigned threads;
        size_t min_chunk;
    };
    for (const Case& c :
         {Case{0, 4, 1}, Case{1, 8, 1}, Case{7, 3, 1}, Case{1000, 7, 10}, Case{1000, 7, 400},
          Case{1000, 1, 1}, Case{1000, 0, 0}, Case{100000, 16, 64}}) {
        std::vector<std::atomic<int>> visits(c.count);
        std::atomic<size_t> calls{0};
        parallelFor(c.count, c.threads, c.min_chunk, [&](size_t begin, size_t end) {
            // With a count of 0 this means the body must not be called at all, since an empty
            // range would fail here.
            ASSERT_LT(begin, end);
            ++calls;
            for (size_t i = begin; i < end; ++i) ++visits[i];
        });
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(visits[i], 1) << i << " of " << c.count;
        // Ranges shorter than min_chunk only when there is a single one.
        const size_t chunk = c.min_chunk > 0 ? c.min_chunk : 1;
        // For 1000 elements and a minimum of 400 the limit is 1000 / 400 = 2 ranges.
        EXPECT_LE(calls, c.count < chunk ? 1 : c.count / chunk) << c.count;
        EXPECT_LE(calls, 4 * size_t(c.threads > 0 ? c.threads : 1)) << c.count;
    }
}

TEST(ParallelFor, AFailureReachesTheCallerAfterEveryRange) {
    std::atomic<size_t> done{0};
    EXPECT_THROW(parallelFor(8000, 8, 1,
                             [&](size_t begin, size_t end) {
                                 if (begin == 0) throw std::runtime_error("first range");
                                 done += end - begin;
                             }),
                 std::runtime_error);
    // Eight threads give 4 * 8 = 32 ranges of 250 elements; the first throws before adding its
    // own, which leaves 7750.
    EXPECT_EQ(done, 8000u - 8000u / 32u);  // every range but the first ran to its end
}

}  // namespace
}  // namespace mellarin
