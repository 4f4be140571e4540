// runParts without threads, for builds that have none (the WebAssembly module): the parts in
// order on the caller's thread, with the bounds the threaded build gives them (parallel_for.h).
#include "meshprep/parallel_for.h"

namespace mellarin {

void runParts(size_t parts, size_t /*workers*/, const PartsJob& job) {
    for (size_t part = 0; part < parts; ++part) job.run(job.context, part);
}

}  // namespace mellarin
