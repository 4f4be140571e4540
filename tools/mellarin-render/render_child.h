// A file's preparation and render in a child process of the program, for a batch: a file given
// up at its deadline is killed there, and its job, its core and its memory are free at once
// (the library's render cannot be interrupted inside a thread). A crash costs that file only.
#pragma once

#include <functional>
#include <string>

#include "mellarin-render/file_turn.h"
#include "mellarin-render/mesh_render.h"

namespace mellarin {

// Whether a child may be forked from this process while other threads run. The C library's
// allocator and streams are made ready for that around fork, and the renderer takes no locks;
// the sanitizers' runtimes are not (AddressSanitizer's allocator can be left locked in the
// child, ThreadSanitizer ends such a child), so under them files stay in their threads.
bool canForkWhileThreadsRun();

// Runs work in a forked child and returns what it gave: its outcome (the picture and the
// counts) and its result, or its error. The child starts with a copy of everything the
// caller has (the mesh to render); it uses none of the caller's locks, descriptors or signal
// handlers, and runs in the import child's sandbox (import_sandbox.h), reading no file.
// *parents_copy (when given) is emptied once the child has started. Fails with turn's deadline
// message once turn is given up or past its deadline (the child is killed then), and with a reason
// when the child cannot start or dies.
bool runInChild(FileTurn& turn, const std::function<bool(RenderOutcome*, std::string*)>& work,
                ImportedMesh* parents_copy, RenderOutcome* outcome, std::string* error);

}  // namespace mellarin
