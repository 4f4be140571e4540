// runParts on threads, for the program (see parallel_for.h).
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "meshprep/parallel_for.h"

namespace mellarin {

// Workers draw part numbers from one shared atomic counter until it reaches parts, so no part runs
// twice.
void runParts(size_t parts, size_t workers, const PartsJob& job) {
    // One slot per part, so threads write without a lock.
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t part = next++; part < parts; part = next++) {
            try {
                job.run(job.context, part);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Reserved before any thread starts: a failed reallocation later would unwind past joinable
    // threads and terminate the program.
    if (workers > 1) pool.reserve(workers - 1);
    try {
        while (pool.size() + 1 < workers) pool.emplace_back(run);
    } catch (const std::system_error&) {
    }
    run();
    // Joining first makes every write to failures visible below.
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace mellarin
