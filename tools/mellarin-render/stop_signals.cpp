#include "mellarin-render/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "meshprep/stop_cleanup.h"

namespace mellarin {
namespace {

int g_wake_fd = -1;  // the write end of the pipe the handler reports through

// Only async-signal-safe work here: the signal's number goes down a pipe to the stop thread,
// which may take locks and print.
extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (::write(g_wake_fd, &number, 1) < 0) {
        // Nothing can be done from a handler; the default action is the last resort.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = saved;
}

}  // namespace

void installStopSignals(std::function<void(int)> on_stop) {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // keep the default actions
    g_wake_fd = fds[1];
    std::thread([read_fd = fds[0], on_stop = std::move(on_stop)] {
        unsigned char number = 0;
        for (;;) {
            const ssize_t n = ::read(read_fd, &number, 1);
            if (n == 1) break;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        const int signal = number;
        cleanUpForStop();
        if (on_stop) on_stop(signal);
        std::fflush(nullptr);
        // Worker threads may be inside a long render; they are not waited for.
        ::_exit(128 + signal);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace mellarin
