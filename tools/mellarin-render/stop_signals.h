// SIGINT and SIGTERM end a run cleanly: temporary files are removed, import children are
// killed, the caller prints what it has to say, and the process exits with 128 + the signal's
// number. SIGPIPE is ignored, so that a closed output shows as a write error instead of a
// silent death that leaves temporary files behind.
#pragma once

#include <functional>

namespace mellarin {

// Installs the handlers and starts the thread that acts on them. on_stop runs on that thread
// after the clean-up (stop_cleanup.h), with the signal's number; the process exits right after
// it returns. Call once, from main, before any work starts.
void installStopSignals(std::function<void(int signal)> on_stop);

}  // namespace mellarin
