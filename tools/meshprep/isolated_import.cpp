#include "meshprep/isolated_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern char** environ;

// Sanitizers that reserve terabytes of address space cannot live under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MELLARIN_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define MELLARIN_SHADOW_MEMORY 1
#endif
#endif

namespace mellarin {

const char* const kImportWorkerFlag = "--internal-import-worker";

namespace {

constexpr int kChannelFd = 3;
constexpr uint32_t kMagic = 0x4d4c5231;  // the reply format's version; both ends are one build

std::string& ownExecutable() {
    static std::string path;
    return path;
}

// Reply layout: magic, ok flag; on failure the message; on success the flag for file
// normals, the vertex and index counts, then positions, normals, colours, colour flags and
// indices as raw arrays. Both ends are the same binary, so no byte order is fixed.
struct ReplyHeader {
    uint32_t magic;
    uint32_t ok;
    uint64_t message_size;
    uint64_t vertices;
    uint64_t indices;
    uint32_t has_file_normals;
    uint32_t reserved;
};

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

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

bool decodeReply(const std::vector<char>& bytes, ImportedMesh* out, std::string* error) {
    ReplyHeader h;
    if (bytes.size() < sizeof h) return false;
    std::memcpy(&h, bytes.data(), sizeof h);
    if (h.magic != kMagic) return false;
    size_t at = sizeof h;
    const size_t left = bytes.size() - at;
    if (!h.ok) {
        if (h.message_size > left) return false;
        return fail(error, std::string(bytes.data() + at, size_t(h.message_size)));
    }
    // Sizes are checked before anything is allocated.
    const uint64_t v = h.vertices, i = h.indices;
    if (v > (uint64_t(1) << 40) || i > (uint64_t(1) << 40)) return false;
    const uint64_t need = v * 9 * sizeof(float) + v + i * sizeof(uint32_t);
    if (need != left) return false;
    try {
        out->positions.resize(size_t(v) * 3);
        out->normals.resize(size_t(v) * 3);
        out->colors.resize(size_t(v) * 3);
        out->has_color.resize(size_t(v));
        out->indices.resize(size_t(i));
    } catch (const std::bad_alloc&) {
        *out = ImportedMesh();
        return fail(error, "out of memory while taking over the imported mesh");
    }
    auto take = [&](void* dst, size_t n) {
        if (n > 0) std::memcpy(dst, bytes.data() + at, n);
        at += n;
    };
    take(out->positions.data(), out->positions.size() * sizeof(float));
    take(out->normals.data(), out->normals.size() * sizeof(float));
    take(out->colors.data(), out->colors.size() * sizeof(float));
    take(out->has_color.data(), out->has_color.size());
    take(out->indices.data(), out->indices.size() * sizeof(uint32_t));
    out->has_file_normals = h.has_file_normals != 0;
    for (uint32_t index : out->indices) {
        if (index >= v) {
            *out = ImportedMesh();
            return false;
        }
    }
    return true;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "the importer crashed (signal " + std::to_string(sig) + ": " +
               (name != nullptr ? name : "unknown") + ")";
    }
    if (WIFEXITED(status)) {
        return "the importer failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return "the importer stopped unexpectedly";
}

// A started import child: its process and the parent's reading ends of its two pipes.
struct ImportChild {
    pid_t pid = -1;
    int reply_fd = -1;  // the reply on the child's kChannelFd
    int talk_fd = -1;   // the child's stderr
};

// Everything the child gets to read and say, and why reading stopped early, if it did.
struct ChildOutput {
    std::vector<char> reply, talk;
    bool timed_out = false;
    bool out_of_memory = false;
};

// The parent's environment minus its ASAN_OPTIONS, which are passed on adjusted to the limits.
std::vector<std::string> childEnvironment(const ImportLimits& limits) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env_text.emplace_back(*e);
    }
#ifdef MELLARIN_SHADOW_MEMORY
    // Without an address-space limit, a sanitized child caps single allocations instead.
    {
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = "ASAN_OPTIONS=";
        if (given != nullptr && *given != '\0') options += std::string(given) + ":";
        const std::string mb = std::to_string(limits.memory_mb);
        options +=
            "allocator_may_return_null=1:max_allocation_size_mb=" + mb + ":hard_rss_limit_mb=" + mb;
        env_text.push_back(options);
    }
#else
    (void)limits;
    if (const char* given = std::getenv("ASAN_OPTIONS")) {
        env_text.push_back(std::string("ASAN_OPTIONS=") + given);
    }
#endif
    return env_text;
}

// Both pipes close on exec, so that children started at the same time by other threads
// do not hold each other's pipes open.
bool openPipes(int reply_pipe[2], int talk_pipe[2], std::string* error) {
    if (::pipe2(reply_pipe, O_CLOEXEC) != 0) {
        return fail(error, std::string("cannot start the importer: ") + std::strerror(errno));
    }
    if (::pipe2(talk_pipe, O_CLOEXEC) != 0) {
        ::close(reply_pipe[0]);
        ::close(reply_pipe[1]);
        return fail(error, std::string("cannot start the importer: ") + std::strerror(errno));
    }
    return true;
}

// Starts exe as the import child for path, with stdin and stdout on /dev/null, stderr on one
// pipe and the reply on the other.
bool startImportChild(const std::string& exe, const std::string& path, const ImportLimits& limits,
                      ImportChild* child, std::string* error) {
    int reply_pipe[2], talk_pipe[2];
    if (!openPipes(reply_pipe, talk_pipe, error)) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, talk_pipe[1], 2);
    posix_spawn_file_actions_adddup2(&actions, reply_pipe[1], kChannelFd);
    std::string arg0 = exe, arg1 = kImportWorkerFlag, arg2 = std::to_string(limits.memory_mb),
                arg3 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
    std::vector<std::string> env_text = childEnvironment(limits);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(reply_pipe[1]);
    ::close(talk_pipe[1]);
    if (spawned != 0) {
        ::close(reply_pipe[0]);
        ::close(talk_pipe[0]);
        return fail(error, std::string("cannot start the importer: ") + std::strerror(spawned));
    }
    *child = ImportChild{pid, reply_pipe[0], talk_pipe[0]};
    return true;
}

// Reads what p's pipe has ready into sink, keeping at most keep_at_most bytes, and closes the
// pipe at its end. Returns false when sink cannot grow.
bool readReady(pollfd* p, std::vector<char>* sink, size_t keep_at_most, std::vector<char>* chunk) {
    const ssize_t n = ::read(p->fd, chunk->data(), chunk->size());
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        ::close(p->fd);
        p->fd = -1;
        return true;
    }
    if (sink->size() >= keep_at_most) return true;
    try {
        sink->insert(sink->end(), chunk->data(), chunk->data() + n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads both pipes until the child closes them or the time is up, then closes them.
ChildOutput readChildOutput(const ImportChild& child, double timeout_seconds) {
    // The child's own messages (some readers print warnings) are kept back and shown only
    // when it dies, where they may explain why (a sanitizer report, an abort message).
    constexpr size_t kMaxTalk = 1 << 16;
    ChildOutput output;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t(timeout_seconds * 1000.0));
    pollfd fds[2] = {{child.reply_fd, POLLIN, 0}, {child.talk_fd, POLLIN, 0}};
    std::vector<char>* sinks[2] = {&output.reply, &output.talk};
    const size_t keep[2] = {SIZE_MAX, kMaxTalk};
    std::vector<char> chunk(1 << 16);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            output.timed_out = true;
            break;
        }
        const auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int ready = ::poll(fds, 2, int(wait_ms > 60000 ? 60000 : wait_ms + 1));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            if (!readReady(&fds[k], sinks[k], keep[k], &chunk)) output.out_of_memory = true;
        }
        if (output.out_of_memory) break;
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    return output;
}

// Reaps the child, killing it first when it is not to be waited for; returns its status.
int reapChild(pid_t pid, bool kill_first) {
    if (kill_first) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Why a child that sent no usable reply failed, from its exit status and what it said.
std::string explainFailure(const std::vector<char>& talk, int status, bool clean_exit) {
    const std::string said(talk.begin(), talk.end());
    // A sanitized child that hits its memory cap says so in a report; that is the file's
    // excess, not a fault to pass on.
    for (const char* cap : {"SUMMARY: AddressSanitizer: out-of-memory",
                            "SUMMARY: AddressSanitizer: allocation-size-too-big",
                            "SUMMARY: AddressSanitizer: rss-limit-exceeded"}) {
        if (said.find(cap) != std::string::npos) {
            return "out of memory while importing (the file may claim more data than it holds; "
                   "see --import-memory)";
        }
    }
    // A sanitizer report is a fault of this program and is passed on whole; anything else
    // the dying child said is summed up by its first line.
    if (said.find("Sanitizer") != std::string::npos ||
        said.find("runtime error:") != std::string::npos) {
        std::fwrite(said.data(), 1, said.size(), stderr);
    }
    std::string first = said.substr(0, said.find('\n'));
    if (first.size() > 200) first.resize(200);
    const std::string why =
        clean_exit ? "the importer sent a malformed reply" : describeStatus(status);
    return first.empty() ? why : why + ": " + first;
}

// The mesh from a finished child, or the reason there is none.
bool takeChildResult(const ChildOutput& output, int status, double timeout_seconds,
                     ImportedMesh* out, std::string* error) {
    if (output.timed_out) {
        char text[80];
        std::snprintf(text, sizeof text, "the import took longer than %g s", timeout_seconds);
        return fail(error, text);
    }
    if (output.out_of_memory) {
        return fail(error, "out of memory while taking over the imported mesh");
    }
    const bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string message;
    if (clean_exit && decodeReply(output.reply, out, &message)) return true;
    *out = ImportedMesh();
    if (clean_exit && !message.empty()) return fail(error, message);
    return fail(error, explainFailure(output.talk, status, clean_exit));
}

}  // namespace

void rememberOwnExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) ownExecutable().assign(buffer, size_t(n));
}

void setImportWorkerExecutable(const std::string& path) {
    ownExecutable() = path;
}

int runImportWorker(const char* memory_mb, const char* path) {
    // A file can declare billions of elements; the readers believe it and allocate. The limit
    // turns that into a failed allocation in the child instead of a machine out of memory.
    const unsigned long long mb = std::strtoull(memory_mb, nullptr, 10);
#ifndef MELLARIN_SHADOW_MEMORY
    if (mb > 0) {
        const rlim_t bytes = static_cast<rlim_t>(mb) << 20;
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#else
    (void)mb;
#endif
    ImportedMesh mesh;
    std::string error;
    const bool ok = importMeshFromFile(path, &mesh, &error);
    ReplyHeader h{};
    h.magic = kMagic;
    h.ok = ok ? 1 : 0;
    if (!ok) {
        h.message_size = error.size();
        return writeAll(kChannelFd, &h, sizeof h) &&
                       writeAll(kChannelFd, error.data(), error.size())
                   ? 0
                   : 3;
    }
    h.vertices = mesh.vertexCount();
    h.indices = mesh.indices.size();
    h.has_file_normals = mesh.has_file_normals ? 1 : 0;
    const bool sent =
        writeAll(kChannelFd, &h, sizeof h) &&
        writeAll(kChannelFd, mesh.positions.data(), mesh.positions.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.normals.data(), mesh.normals.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.colors.data(), mesh.colors.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.has_color.data(), mesh.has_color.size()) &&
        writeAll(kChannelFd, mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t));
    return sent ? 0 : 3;
}

bool importMeshIsolated(const std::string& path, const ImportLimits& limits, ImportedMesh* out,
                        std::string* error) {
    *out = ImportedMesh();
    const std::string& exe = ownExecutable();
    if (exe.empty()) return importMeshFromFile(path, out, error);  // no /proc: in process

    ImportChild child;
    if (!startImportChild(exe, path, limits, &child, error)) return false;
    const ChildOutput output = readChildOutput(child, limits.seconds);
    const int status = reapChild(child.pid, output.timed_out || output.out_of_memory);
    return takeChildResult(output, status, limits.seconds, out, error);
}

}  // namespace mellarin
