// What an interrupted run must undo: the temporary files of pictures being written and the
// import children still running. Both are registered here while they exist, so that a stop
// (a signal, see stop_signals.h) can remove and end them from another thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace mellarin {

// Creates an empty file with a short unique name in dir ("" for the current folder) and
// registers it. Returns its descriptor and sets *path, or returns -1 with errno set (ECANCELED
// once a stop has begun: nothing new is started after that).
int createTempFile(const std::string& dir, std::string* path);

// The file was renamed into place or removed by its writer: nothing left to clean up.
void forgetTempFile(const std::string& path);

// Registers an import child, which runs in a process group of its own. Returns false when a
// stop has begun; the caller then ends it itself.
bool registerChild(pid_t pid);
void forgetChild(pid_t pid);

// Removes every registered temporary file and kills every registered child's process group;
// from then on createTempFile and registerChild refuse. Safe to call more than once.
void cleanUpForStop();

}  // namespace mellarin
