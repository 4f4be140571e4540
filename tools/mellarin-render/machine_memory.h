// How much memory this process may count on, and how many files fit into it at once.
#pragma once

#include <cstdint>

namespace mellarin {

// The machine's memory in MiB, or the control group's limit when that is lower; 0 when
// neither can be read.
uint64_t machineMemoryMb();

// Files that may run at once: at most cores, and no more than fit into memory_mb when each
// may take per_file_mb; at least 1. memory_mb 0 (unknown) bounds by cores alone.
int jobsThatFit(unsigned cores, uint64_t memory_mb, uint64_t per_file_mb);

}  // namespace mellarin
