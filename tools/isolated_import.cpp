/*
 * Runs a mesh import in a child process, so that a crash or a hang there comes back to the caller
 * as an error text. The parent starts its own executable again with the worker flag and the path;
 * the child imports the file and writes a header and raw arrays to an inherited pipe. The parent
 * collects bytes until end of file or the deadline, reaps the child, then decodes the reply and
 * weighs it against the exit status. rememberOwnExecutable has to run first: without a stored path
 * the import happens in the calling process, with no time limit.
 */
#include "isolated_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern char** environ;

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

// A pipe may take fewer bytes than offered, so this loops until all are written. Size 0 succeeds
// without touching data, which covers empty arrays.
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

// False with error set means the worker reported a failure or memory ran out; false with error
// untouched means the bytes are malformed. The caller tells the two apart by whether its message
// is still empty.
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
    // The caps keep the sum below from wrapping: 37 bytes per vertex and 4 per index stay under
    // 2^46. For 3 vertices and 3 indices it gives 111 + 12 = 123 bytes, and the rest of the reply
    // must be exactly that long.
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
    // Valid indices run from 0 to v - 1, so with 3 vertices an index of 3 already rejects the
    // whole mesh.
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

}  // namespace

void rememberOwnExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminator, so the length comes from n. On failure the stored path stays as
    // it was.
    if (n > 0) ownExecutable().assign(buffer, size_t(n));
}

// A failed import still exits with 0 once its message is sent; 3 means that the reply could not be
// written.
int runImportWorker(const char* path) {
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
    // The order and element sizes must match the take calls in decodeReply, as nothing in the
    // stream marks where an array starts.
    const bool sent =
        writeAll(kChannelFd, &h, sizeof h) &&
        writeAll(kChannelFd, mesh.positions.data(), mesh.positions.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.normals.data(), mesh.normals.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.colors.data(), mesh.colors.size() * sizeof(float)) &&
        writeAll(kChannelFd, mesh.has_color.data(), mesh.has_color.size()) &&
        writeAll(kChannelFd, mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t));
    return sent ? 0 : 3;
}

bool importMeshIsolated(const std::string& path, double timeout_seconds, ImportedMesh* out,
                        std::string* error) {
    *out = ImportedMesh();
    const std::string& exe = ownExecutable();
    if (exe.empty()) return importMeshFromFile(path, out, error);  // no /proc: in process

    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the duplicate made on
    // kChannelFd lacks that flag and survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return fail(error, std::string("cannot start the importer: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kChannelFd);
    std::vector<char*> argv;
    std::string arg0 = exe, arg1 = kImportWorkerFlag, arg2 = path;
    argv.push_back(arg0.data());
    argv.push_back(arg1.data());
    argv.push_back(arg2.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed before reading, since the pipe reports end of file only
    // when no writer is left.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (spawned != 0) {
        ::close(fds[0]);
        return fail(error, std::string("cannot start the importer: ") + std::strerror(spawned));
    }

    std::vector<char> reply;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t(timeout_seconds * 1000.0));
    char chunk[1 << 16];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        const auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fds[0], POLLIN, 0};
        // The cast above rounds down, so 0.4 ms left would become 0 and make the loop spin; adding
        // 1 avoids that. Longer waits are cut to 60 s to fit an int, and the loop then checks the
        // deadline again.
        const int ready = ::poll(&p, 1, int(wait_ms > 60000 ? 60000 : wait_ms + 1));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file arrives when the child exits or crashes, so a cut-off reply also ends up
        // here and is left to decodeReply.
        if (n <= 0) break;
        try {
            reply.insert(reply.end(), chunk, chunk + n);
        } catch (const std::bad_alloc&) {
            ::close(fds[0]);
            ::kill(pid, SIGKILL);
            int ignored;
            ::waitpid(pid, &ignored, 0);
            return fail(error, "out of memory while taking over the imported mesh");
        }
    }
    ::close(fds[0]);
    // The kill must precede waitpid, which would otherwise block for as long as the child hangs.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
        char text[64];
        std::snprintf(text, sizeof text, "the import took longer than %g s", timeout_seconds);
        return fail(error, text);
    }
    std::string message;
    if (decodeReply(reply, out, &message)) {
        // Even a well-formed reply is dropped if the worker then crashed or exited with an error.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        *out = ImportedMesh();
        return fail(error, describeStatus(status));
    }
    *out = ImportedMesh();
    // The worker's own message says most, so it wins; a clean exit without one points to the
    // reply, and anything else to how the process ended.
    if (!message.empty()) return fail(error, message);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return fail(error, "the importer sent a malformed reply");
    }
    return fail(error, describeStatus(status));
}

}  // namespace mellarin
