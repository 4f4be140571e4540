// Splitting a pass over millions of triangles or vertices among a few threads.
//
// The passes that use it compute each element on its own, so the split never changes a result:
// the same bytes come out on one thread or on many.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mellarin {

// Calls body(begin, end) for contiguous ranges that cover [0, count), on up to `threads`
// threads, the caller's among them; ranges are at least min_chunk long, so that small passes
// stay on the caller's thread. An exception thrown by body reaches the caller once every
// thread has ended. Threads that cannot be started leave their ranges to the others.
template <typename Body>
void parallelFor(size_t count, unsigned threads, size_t min_chunk, const Body& body) {
    if (min_chunk == 0) min_chunk = 1;
    size_t parts = threads > 0 ? threads : 1;
    if (parts > count / min_chunk) parts = count / min_chunk;
    if (parts <= 1) {
        if (count > 0) body(size_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> failures(parts);
    auto run = [&](size_t part) {
        try {
            body(count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(parts - 1);
    size_t started = 1;
    try {
        for (; started < parts; ++started) pool.emplace_back(run, started);
    } catch (const std::system_error&) {
    }
    run(0);
    for (size_t part = started; part < parts; ++part) run(part);
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace mellarin
