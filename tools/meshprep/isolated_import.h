// Mesh import in a child process, so that an importer crash or hang costs one file, not the
// whole run: the child imports and sends the merged mesh back through a pipe; the parent
// waits a bounded time and kills it when the time is up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meshprep/mesh_import.h"

namespace mellarin {

// The first argument by which the program recognises that it was started as an import child.
extern const char* const kImportWorkerFlag;

// Remembers the program's own executable (call once at start, from main, before threads).
void rememberOwnExecutable();

struct ImportLimits {
    double seconds = 60.0;                             // wall-clock time before the child is killed
    unsigned long memory_mb = 8192;                    // address space of the child
    uint64_t max_triangles = kDefaultRenderTriangles;  // counting every instance
    ReferencePolicy references = ReferencePolicy::kFolderTree;
    std::vector<std::string> also_readable;  // as ImportOptions::also_readable
    unsigned threads = 1;                    // that the child's reader may use
    unsigned detail_pixels = 0;              // as ImportOptions::detail_pixels
};

// Imports path in a child process within the limits. Thread-safe: any number
// of imports may run at once. Errors say whether the file was bad, the importer crashed or it
// ran out of time.
bool importMeshIsolated(const std::string& path, const ImportLimits& limits, ImportedMesh* out,
                        std::string* error);

// Replaces the program started as the import child (tests use a stand-in that misbehaves).
void setImportWorkerExecutable(const std::string& path);

// What a test build of the import child does besides the import: layers of the sandbox left
// out, and code run inside it once it is up (hostile code, to show what it cannot reach).
struct ImportWorkerTestHooks {
    unsigned skip_layers = 0;  // SandboxLayer bits
    void (*after_sandbox)(const char* path, unsigned active_layers) = nullptr;
};

// Body of the import child, started as PROGRAM kImportWorkerFlag LIMITS PATH [FOLDER...],
// where LIMITS is "MEMORY_MB,MAX_TRIANGLES,REFERENCES,PARENT_PID,THREADS,CPU_SECONDS,
// DETAIL_PIXELS" (REFERENCES: 0 none, 1 folder tree; the last five may be left out) and the
// folders are also_readable: ends when the parent does, limits its address space, enters its
// sandbox (import_sandbox.h), imports path and writes the result to file descriptor 3. Returns
// the exit status.
int runImportWorker(const char* limits, const char* path,
                    const std::vector<std::string>& also_readable = {},
                    const ImportWorkerTestHooks* hooks = nullptr);

// For the main() of a program that imports through importMeshIsolated: when argv is an import
// child's command line, runs the child and ends the process without destructors or leak
// checks (what a reader leaves behind is not the program's); otherwise remembers the program's
// own executable and returns.
void startAsImportWorkerIfAsked(int argc, char** argv);

}  // namespace mellarin
