// Mesh import in a child process, so that an importer crash or hang costs one file, not the
// whole run: the child imports and sends the merged mesh back through a pipe; the parent
// waits a bounded time and kills it when the time is up.
#ifndef MELLARIN_TOOLS_ISOLATED_IMPORT_H
#define MELLARIN_TOOLS_ISOLATED_IMPORT_H

#include <string>

#include "mesh_import.h"

namespace mellarin {

// The first argument by which the program recognises that it was started as an import child.
extern const char* const kImportWorkerFlag;

// Remembers the program's own executable (call once at start, from main, before threads).
void rememberOwnExecutable();

// Imports path in a child process, waiting at most timeout_seconds. Thread-safe: any number
// of imports may run at once. Errors say whether the file was bad, the importer crashed or it
// ran out of time.
bool importMeshIsolated(const std::string& path, double timeout_seconds, ImportedMesh* out,
                        std::string* error);

// Body of the import child: imports path and writes the result to file descriptor 3.
// Returns the process exit status.
int runImportWorker(const char* path);

}  // namespace mellarin

#endif  // MELLARIN_TOOLS_ISOLATED_IMPORT_H
