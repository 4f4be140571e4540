// Splitting a pass over millions of triangles or vertices among a few threads.
//
// The passes that use it compute each element on its own, so the split never changes a result:
// the same bytes come out on one thread or on many.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mellarin {

// Calls body(begin, end) for contiguous ranges that cover [0, count), on up to `threads`
// threads, the caller's among them. Ranges are at least min_chunk long, so that small passes
// stay on the caller's thread, and there are up to four per thread, taken in turn by
// whichever thread is free: on a machine shared with other work, a thread that waits for its
// core holds up only its own range. An exception thrown by body reaches the caller once every
// range has been run. Threads that cannot be started leave their ranges to the others.
template <typename Body>
void parallelFor(size_t count, unsigned threads, size_t min_chunk, const Body& body) {
    if (min_chunk == 0) min_chunk = 1;
    const size_t workers = threads > 0 ? threads : 1;
    size_t parts = 4 * workers;
    if (parts > count / min_chunk) parts = count / min_chunk;
    if (parts <= 1 || workers == 1) {
        if (count > 0) body(size_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t part = next++; part < parts; part = next++) {
            try {
                body(count * part / parts, count * (part + 1) / parts);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(std::min(workers, parts) - 1);
    try {
        while (pool.size() + 1 < std::min(workers, parts)) pool.emplace_back(run);
    } catch (const std::system_error&) {
    }
    run();
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace mellarin
