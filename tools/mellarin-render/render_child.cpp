#include "mellarin-render/render_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>

#include "meshprep/import_sandbox.h"
#include "meshprep/stop_cleanup.h"

namespace mellarin {
namespace {

// What the child sends back, ahead of its error's words and its picture's bytes.
struct Header {
    uint32_t ok = 0;
    uint32_t has_alpha = 0;
    int32_t width = 0, height = 0, render_width = 0, render_height = 0;
    uint64_t triangles = 0, vertices = 0;
    uint64_t error_bytes = 0, pixel_bytes = 0;
    kel_render_stats stats{};
};
static_assert(std::is_trivially_copyable<Header>::value, "sent as bytes");

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void childMain(int fd, const std::function<bool(RenderOutcome*, std::string*)>& work,
                            double cpu_seconds) {
    // A stop reaches the child as it reaches any process; the program's own handlers and its
    // other descriptors (pipes of other files' import children among them) are not its own.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (fd != 3) {
        if (::dup2(fd, 3) < 0) ::_exit(1);
        fd = 3;
    }
    closeDescriptorsFrom(4);
    // The mesh comes from an untrusted file: whatever preparing and rendering it could be led
    // into meets the import child's sandbox, here with no file to read at all.
    SandboxPlan plan;
    plan.folder_readable = false;
    plan.cpu_seconds = cpu_seconds;
    plan.reply_fd = fd;
    enterImportSandbox(plan);
    RenderOutcome outcome;
    std::string error;
    bool ok = false;
    try {
        ok = work(&outcome, &error);
    } catch (const std::bad_alloc&) {
        error = "out of memory while rendering";
    } catch (const std::exception& e) {
        error = std::string("internal error: ") + e.what();
    }
    Header h;
    h.ok = ok ? 1 : 0;
    h.has_alpha = outcome.image.has_alpha ? 1 : 0;
    h.width = outcome.image.width;
    h.height = outcome.image.height;
    h.render_width = outcome.render_width;
    h.render_height = outcome.render_height;
    h.triangles = outcome.triangles;
    h.vertices = outcome.vertices;
    h.stats = outcome.stats;
    h.error_bytes = error.size();
    h.pixel_bytes = ok ? outcome.image.rgba.size() : 0;
    const bool sent = writeAll(fd, &h, sizeof h) && writeAll(fd, error.data(), error.size()) &&
                      writeAll(fd, outcome.image.rgba.data(), h.pixel_bytes);
    ::_exit(sent ? 0 : 1);
}

std::string howItEnded(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGSYS)
            return "the render was stopped by its sandbox (a forbidden system call)";
        if (signal == SIGXCPU) return "the render used up its CPU time";
        const char* name = ::strsignal(signal);
        return "the render crashed (signal " + std::to_string(signal) + ": " +
               (name != nullptr ? name : "unknown") + ")";
    }
    return "the render ended without a picture (status " + std::to_string(WEXITSTATUS(status)) +
           ")";
}

}  // namespace

bool canForkWhileThreadsRun() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

bool runInChild(FileTurn& turn, const std::function<bool(RenderOutcome*, std::string*)>& work,
                ImportedMesh* parents_copy, RenderOutcome* outcome, std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the render: ") + std::strerror(errno);
        return false;
    }
    // The child's CPU time: every core busy until the deadline, and a second (the deadline's
    // kill comes first; this holds should the parent be stopped).
    double cpu_seconds = 0;
    if (turn.deadline() != SteadyTime::max()) {
        const double left =
            std::chrono::duration<double>(turn.deadline() - std::chrono::steady_clock::now())
                .count();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        cpu_seconds = std::ceil(std::max(left, 0.0) * cores) + 1.0;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::string("cannot start the render: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Dies with the program, however the program ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(fds[0]);
        childMain(fds[1], work, cpu_seconds);
    }
    ::close(fds[1]);
    const int fd = fds[0];
    if (!registerChild(pid)) ::kill(pid, SIGKILL);  // a stop has begun
    // The child has its own copy now; this one would only hold the memory.
    if (parents_copy != nullptr) *parents_copy = ImportedMesh();

    // The header, then the error's words and the pixels, read as they come; the deadline and
    // a give-up are looked at every tenth of a second.
    Header h;
    std::string words;
    std::vector<uint8_t> pixels;
    size_t got = 0;  // bytes of the whole message so far
    bool complete = false, stopped = false, bad = false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (turn.givenUp() || std::chrono::steady_clock::now() >= turn.deadline()) {
            stopped = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t used = 0;
        while (used < size_t(n)) {
            if (got < sizeof h) {
                const size_t take = std::min(sizeof h - got, size_t(n) - used);
                std::memcpy(reinterpret_cast<char*>(&h) + got, buffer.data() + used, take);
                got += take;
                used += take;
                if (got == sizeof h) {
                    // The child is this program: lengths are checked only against nonsense.
                    if (h.error_bytes > (1u << 20) || h.pixel_bytes > (uint64_t(1) << 32)) {
                        bad = true;
                        break;
                    }
                    words.reserve(h.error_bytes);
                    pixels.reserve(size_t(h.pixel_bytes));
                }
                continue;
            }
            if (words.size() < h.error_bytes) {
                const size_t take =
                    std::min(size_t(h.error_bytes) - words.size(), size_t(n) - used);
                words.append(buffer.data() + used, take);
                used += take;
                continue;
            }
            const size_t take = std::min(size_t(h.pixel_bytes) - pixels.size(), size_t(n) - used);
            pixels.insert(pixels.end(), buffer.begin() + ptrdiff_t(used),
                          buffer.begin() + ptrdiff_t(used + take));
            used += take;
            if (take == 0) {  // more than the header announced
                bad = true;
                break;
            }
        }
        if (bad) break;
        if (got == sizeof h && words.size() == h.error_bytes && pixels.size() == h.pixel_bytes) {
            complete = true;
            break;
        }
    }
    ::close(fd);
    if (!complete) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forgetChild(pid);
    if (stopped) {
        *error = turn.deadlineMessage();
        return false;
    }
    if (!complete) {
        *error = howItEnded(status);
        return false;
    }
    if (!h.ok) {
        *error = words;
        return false;
    }
    outcome->image.width = h.width;
    outcome->image.height = h.height;
    outcome->image.has_alpha = h.has_alpha != 0;
    outcome->image.rgba = std::move(pixels);
    outcome->render_width = h.render_width;
    outcome->render_height = h.render_height;
    outcome->triangles = size_t(h.triangles);
    outcome->vertices = size_t(h.vertices);
    outcome->stats = h.stats;
    return true;
}

}  // namespace mellarin
