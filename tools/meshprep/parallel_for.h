// Splitting a pass over millions of triangles or vertices among a few threads.
//
// The passes that use it compute each element on its own, so the split never changes a result:
// the same bytes come out on one thread or on many. The split itself is made here; who runs
// the parts is up to runParts, of which each build links one: on threads for the program
// (parallel_parts_threads.cpp), one after the other where there are no threads, as in the
// WebAssembly module (parallel_parts_serial.cpp). Both run the same parts with the same
// bounds, so the module computes what the program does.
#pragma once

#include <cstddef>

namespace mellarin {

// One part of a split pass: run(context, part) for part in [0, parts).
struct PartsJob {
    void (*run)(void* context, size_t part);
    void* context;
};

// Runs every part of job once, on up to `workers` threads, the caller's among them. Where
// threads exist, a part that throws does not stop the others: the first failure (by part
// number) reaches the caller once every part has been run.
void runParts(size_t parts, size_t workers, const PartsJob& job);

// Calls body(begin, end) for contiguous ranges that cover [0, count), on up to `threads`
// threads. Ranges are at least min_chunk long, so that small passes stay on the caller's
// thread, and there are up to four per thread, taken in turn by whichever thread is free: on a
// machine shared with other work, a thread that waits for its core holds up only its own
// range. Threads that cannot be started leave their ranges to the others.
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
    struct Split {
        size_t count, parts;
        const Body* body;
    } split{count, parts, &body};
    const PartsJob job{[](void* context, size_t part) {
                           const Split& s = *static_cast<const Split*>(context);
                           (*s.body)(s.count * part / s.parts, s.count * (part + 1) / s.parts);
                       },
                       &split};
    runParts(parts, workers < parts ? workers : parts, job);
}

}  // namespace mellarin
