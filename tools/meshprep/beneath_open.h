// Opening a file beneath a folder's descriptor, so that what is checked is what is read.
//
// A model's references are names it chooses, and the folder they name may change while the
// model is read: a check of the path followed by an open of the same path can be raced by a
// link swapped in between. Here a reference is opened once, relative to a descriptor of the
// folder it must stay in; no step of the way may leave it (no `..` above it, no absolute link,
// no link whose target lies outside, no /proc-style magic link), and the caller checks and
// reads the descriptor it gets. The kernel does this in one call where it has openat2;
// elsewhere each component is opened on its own without following links, and a link inside
// the folder is followed by hand, by the same rules.
#pragma once

#include <string>
#include <vector>

namespace mellarin {

// Opens the file at the path given by components (none of them empty, "." or "..") beneath
// folder_fd, read-only, close-on-exec and without blocking (a FIFO opens at once and is told
// apart by fstat). Returns the descriptor, or -1 with errno: EXDEV when the way leads out of
// the folder, ELOOP for too many links, ENOENT when it is missing, anything else as the open
// gave it.
int openBeneath(int folder_fd, const std::vector<std::string>& components);

// For tests: whether openBeneath may use openat2 (true by default); false forces the walk of
// one component at a time that serves kernels without it.
void allowOpenat2ForTesting(bool allow);

}  // namespace mellarin
