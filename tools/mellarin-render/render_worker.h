// A batch file's preparation and render in a worker process: each batch thread keeps one,
// started once from the program itself, and sends it one imported mesh after the other. A
// file given up at its deadline is killed there with its worker (the library's render cannot
// be interrupted inside a thread), so its job, core and memory are free at once, and the
// thread starts a new worker for its next file; a crash costs that file only. No process is
// forked per file: a fork of a program whose other threads are busy costs page tables,
// copies and waits on every core.
#pragma once

#include <string>

#include "mellarin-render/file_turn.h"
#include "mellarin-render/mesh_render.h"
#include "meshprep/mesh_import.h"

namespace mellarin {

// In main, before anything else: when the program was started as a render worker, works as
// one and exits.
void startAsRenderWorkerIfAsked(int argc, char** argv);

// Prepares (prepareMesh) and renders (renderPreparedMesh, or the grid of settings.views)
// *mesh in this thread's worker and returns its outcome or its reason, as a render in the
// thread would. *mesh is emptied once sent. Fails with turn's deadline message once turn is
// given up or past its deadline (the worker is killed then).
bool renderInWorker(ImportedMesh* mesh, const RenderSettings& settings,
                    const std::string& lower_extension, FileTurn& turn, RenderOutcome* outcome,
                    std::string* error);

}  // namespace mellarin
