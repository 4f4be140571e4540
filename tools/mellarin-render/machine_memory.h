// How much memory this process may count on, and how many files fit into it at once.
#pragma once

#include <cstdint>
#include <string>

namespace mellarin {

// The machine's memory in MiB, or the control group's limit when that is lower; 0 when
// neither can be read.
uint64_t machineMemoryMb();

// Files that may run at once: at most cores, and no more than fit into memory_mb when each
// may take per_file_mb; at least 1. memory_mb 0 (unknown) bounds by cores alone.
int jobsThatFit(unsigned cores, uint64_t memory_mb, uint64_t per_file_mb);

// The memory one file is expected to take while it is imported and rendered, in MiB, from
// what is known before it starts: its size in bytes and its lower-case extension. A multiple
// of the size that covers the import, the parent's copy of the mesh and its preparation, with
// room to unpack in the formats that hold compressed buffers, at most import_limit_mb (the
// most the import child may take); formats that are archives or unknown count as
// import_limit_mb. picture_mb and a fixed share for the processes are added. (A glTF file's
// buffers in other files are not seen: such a file may take more than its estimate, up to
// the child's limit.)
uint64_t fileMemoryEstimateMb(const std::string& extension, uint64_t file_bytes,
                              uint64_t import_limit_mb, uint64_t picture_mb);

}  // namespace mellarin
