// The import child's confinement, in the way browsers confine their parsers: a reader that
// a hostile file takes over must find nothing to reach. Layer by layer, each kept where the
// system allows it and named where it does not:
//  - no descriptors but the child's pipes and standard streams, and no environment (the
//    parent starts it so; the child closes what slipped through);
//  - no core dumps, a CPU-time limit, no new privileges (set-user-id programs stay inert);
//  - new user and network namespaces: no capabilities over the system, no network at all;
//  - Landlock: files may only be read, and only the model and (where references are allowed)
//    its folder tree and the folders the user allowed besides;
//  - seccomp: only the system calls reading and answering need, the process killed on any
//    other (sockets, exec, ptrace, new processes, writing files, anything unforeseen).
#pragma once

#include <string>
#include <vector>

namespace mellarin {

// The layers, as bits.
enum SandboxLayer : unsigned {
    kSandboxUserNamespace = 1u << 0,
    kSandboxNetworkNamespace = 1u << 1,
    kSandboxNoNewPrivileges = 1u << 2,
    kSandboxLandlock = 1u << 3,
    kSandboxSeccomp = 1u << 4,
    kSandboxLimits = 1u << 5,  // RLIMIT_CORE 0 and the CPU-time limit
    kSandboxAllLayers = (1u << 6) - 1,
};

struct SandboxPlan {
    std::string model;            // the model file, as named
    bool folder_readable = true;  // references allowed: the model's folder tree may be read
    std::vector<std::string> also_readable;  // further folders whose trees may be read
    double cpu_seconds = 0;  // CPU time before the kernel ends the child; 0: no limit
    int reply_fd = 3;        // the only descriptor besides 0..2 that may be written
    unsigned skip = 0;       // layers not to set up (tests: what the others hold alone)
};

struct SandboxReport {
    unsigned active = 0;  // the layers in place
    std::string gaps;     // why each missing layer is missing, "; " between them
};

// Confines the calling process for the rest of its life, as far as the system allows.
// Namespaces need a single-threaded process, so this comes before anything starts a thread.
SandboxReport enterImportSandbox(const SandboxPlan& plan);

// Closes every descriptor from first up (close_range, or one by one where it is missing).
void closeDescriptorsFrom(int first);

// "user namespace, Landlock": the layers in bits, for messages and tests.
std::string sandboxLayerNames(unsigned layers);

}  // namespace mellarin
