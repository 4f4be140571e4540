#include "meshprep/isolated_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "meshprep/descriptor_io.h"
#include "meshprep/import_sandbox.h"
#include "meshprep/stop_cleanup.h"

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

// Reply layout: the header; on failure the message; on success the warnings (each ended by
// a newline); the sandbox's gaps; then positions, normals (when sent), colours and colour flags
// (when sent) and indices as raw arrays. Normals and colours that are all zero are not sent. Both
// ends are the same binary, so no byte order is fixed.
struct ReplyHeader {
    uint32_t magic;
    uint32_t ok;
    uint64_t message_size;  // failure: the message; success: the warnings
    uint64_t vertices;
    uint64_t indices;
    uint32_t flags;
    int32_t declared_up;
    uint32_t gaps_size;  // the sandbox layers the child could not set up, and why
    uint32_t reserved;
};

constexpr uint32_t kHasFileNormals = 1u << 0;
constexpr uint32_t kNormalsSent = 1u << 1;
constexpr uint32_t kColorsSent = 1u << 2;
constexpr uint32_t kUpReliable = 1u << 3;
constexpr uint32_t kFromPointsOrLines = 1u << 4;
constexpr uint32_t kPositionsDistinct = 1u << 5;

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

bool allZero(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Takes the reply as it arrives, straight into the mesh's arrays: the mesh exists once in
// the parent, never also as a buffer of bytes.
class ReplyReader {
  public:
    explicit ReplyReader(ImportedMesh* out) : out_(out) {
        segments_.push_back({&header_, sizeof header_});
    }

    // Where the next bytes go, and how many are wanted; nullptr once the reply is complete
    // (further bytes are malformed).
    char* next(size_t* wanted) {
        while (current_ < segments_.size() && done_ == segments_[current_].size) {
            ++current_;
            done_ = 0;
        }
        if (current_ >= segments_.size()) return nullptr;
        *wanted = segments_[current_].size - done_;
        return static_cast<char*>(segments_[current_].data) + done_;
    }

    // Counts n bytes as arrived; false when the reply is malformed or cannot be held.
    bool arrived(size_t n, std::string* error) {
        done_ += n;
        if (current_ == 0 && done_ == sizeof header_) return planBody(error);
        return true;
    }

    bool complete() {
        size_t wanted = 0;
        return header_done_ && next(&wanted) == nullptr;
    }
    const ReplyHeader& header() const { return header_; }
    const std::string& text() const { return text_; }
    const std::string& gaps() const { return gaps_; }

  private:
    struct Segment {
        void* data;
        size_t size;
    };

    bool planBody(std::string* error) {
        header_done_ = true;
        const ReplyHeader& h = header_;
        if (h.magic != kMagic) return false;
        if (h.message_size > (1u << 20)) return false;
        if (h.gaps_size > (1u << 12)) return false;
        text_.resize(size_t(h.message_size));
        segments_.push_back({text_.data(), text_.size()});
        gaps_.resize(h.gaps_size);
        segments_.push_back({gaps_.data(), gaps_.size()});
        if (!h.ok) return true;
        // Sizes are checked before anything is allocated.
        const uint64_t v = h.vertices, i = h.indices;
        if (v > (uint64_t(1) << 40) || i > (uint64_t(1) << 40)) return false;
        try {
            out_->positions.resize(size_t(v) * 3);
            out_->normals.assign(size_t(v) * 3, 0.0f);
            out_->colors.assign(size_t(v) * 3, 0.0f);
            out_->has_color.assign(size_t(v), 0);
            out_->indices.resize(size_t(i));
        } catch (const std::bad_alloc&) {
            *out_ = ImportedMesh();
            return fail(error, "out of memory while taking over the imported mesh");
        }
        auto add = [&](void* data, size_t size) {
            if (size > 0) segments_.push_back({data, size});
        };
        add(out_->positions.data(), out_->positions.size() * sizeof(float));
        if (h.flags & kNormalsSent) add(out_->normals.data(), out_->normals.size() * sizeof(float));
        if (h.flags & kColorsSent) {
            add(out_->colors.data(), out_->colors.size() * sizeof(float));
            add(out_->has_color.data(), out_->has_color.size());
        }
        add(out_->indices.data(), out_->indices.size() * sizeof(uint32_t));
        return true;
    }

    ImportedMesh* out_;
    ReplyHeader header_{};
    bool header_done_ = false;
    std::string text_;
    std::string gaps_;
    std::vector<Segment> segments_;
    size_t current_ = 0;
    size_t done_ = 0;
};

// Finishes a complete reply: the flags and warnings into the mesh, every index checked.
bool finishReply(const ReplyReader& reader, ImportedMesh* out, std::string* message) {
    const ReplyHeader& h = reader.header();
    if (!h.ok) {
        *message = reader.text();
        return false;
    }
    out->has_file_normals = (h.flags & kHasFileNormals) != 0;
    out->declared_up_reliable = (h.flags & kUpReliable) != 0;
    out->from_points_or_lines = (h.flags & kFromPointsOrLines) != 0;
    out->positions_distinct = (h.flags & kPositionsDistinct) != 0;
    out->declared_up = h.declared_up;
    out->sandbox_gaps = reader.gaps();
    const std::string& text = reader.text();
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        out->warnings.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const uint64_t v = h.vertices;
    for (uint32_t index : out->indices) {
        if (index >= v) return false;
    }
    for (uint8_t known : out->has_color) {
        if (known > 1) return false;
    }
    return true;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // The kernel's own ends of the child: its seccomp filter met a call importing never
        // makes (a reader taken over), or the CPU time ran out.
        if (sig == SIGSYS) {
            return "the importer was stopped by its sandbox (a forbidden system call)";
        }
        if (sig == SIGXCPU) return "the import used up its CPU time";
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
    std::vector<char> talk;
    bool timed_out = false;
    bool malformed = false;    // the reply broke its own header's promises
    std::string reader_error;  // the reply could not be taken (out of memory)
};

// The child's environment: nothing of the parent's (names of folders, tokens, proxies are none
// of a reader's business) but the sanitizer runtimes' options, with the address-space limit
// passed on as an allocation cap where the runtime cannot live under one.
std::vector<std::string> childEnvironment(const ImportLimits& limits) {
    std::vector<std::string> env_text;
#ifdef MELLARIN_SANITIZED
    for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "MSAN_OPTIONS"}) {
        if (const char* given = std::getenv(name))
            env_text.push_back(std::string(name) + "=" + given);
    }
#endif
#ifdef MELLARIN_SHADOW_MEMORY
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
#ifdef MELLARIN_SANITIZED
    if (const char* given = std::getenv("ASAN_OPTIONS")) {
        env_text.push_back(std::string("ASAN_OPTIONS=") + given);
    }
#endif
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
    // A mesh of millions of vertices crosses in far fewer turns of the two processes through
    // a larger pipe; where the system refuses, the default one serves.
    ::fcntl(reply_pipe[1], F_SETPIPE_SZ, 1 << 20);
    return true;
}

// The child's CPU time: all its threads busy for the whole wall-clock time, and a second more,
// so that the parent's deadline ends it first and the kernel's limit only when the parent
// cannot.
unsigned long long cpuSeconds(const ImportLimits& limits) {
    const double threads = limits.threads < 1 ? 1.0 : double(limits.threads);
    const double seconds = std::ceil(std::min(limits.seconds, 1e7) * threads) + 1.0;
    return static_cast<unsigned long long>(seconds);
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
    // Nothing else crosses, whatever the parent's other threads opened without close-on-exec
    // (the child also closes what it finds, where this is missing).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, kChannelFd + 1);
#endif
    const int references = limits.references == ReferencePolicy::kNone ? 0 : 1;
    std::string arg0 = exe, arg1 = kImportWorkerFlag,
                arg2 = std::to_string(limits.memory_mb) + "," +
                       std::to_string(limits.max_triangles) + "," + std::to_string(references) +
                       "," + std::to_string(::getpid()) + "," + std::to_string(limits.threads) +
                       "," + std::to_string(cpuSeconds(limits)) + "," +
                       std::to_string(limits.detail_pixels),
                arg3 = path;
    std::vector<std::string> folders = limits.also_readable;
    std::vector<char*> argv = {arg0.data(), arg1.data(), arg2.data(), arg3.data()};
    for (std::string& folder : folders) argv.push_back(folder.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = childEnvironment(limits);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A process group of its own: a stop kills the child with everything it may have started,
    // and a terminal's Ctrl-C reaches only the parent, which ends its children itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0 && !registerChild(pid)) ::kill(pid, SIGKILL);  // a stop has begun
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

// Reads what the child's stderr has ready, keeping at most keep_at_most bytes, and closes the
// pipe at its end.
void readTalk(pollfd* p, std::vector<char>* sink, size_t keep_at_most, std::vector<char>* chunk) {
    const ssize_t n = ::read(p->fd, chunk->data(), chunk->size());
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        ::close(p->fd);
        p->fd = -1;
        return;
    }
    if (sink->size() < keep_at_most) sink->insert(sink->end(), chunk->data(), chunk->data() + n);
}

// Reads what the reply pipe has ready straight into the reader's arrays, and closes the pipe
// at its end. Returns false when the reply is malformed.
bool readReply(pollfd* p, ReplyReader* reader, std::vector<char>* chunk, std::string* error) {
    size_t wanted = 0;
    char* into = reader->next(&wanted);
    const bool beyond_reply = into == nullptr;
    if (beyond_reply) {
        into = chunk->data();
        wanted = chunk->size();
    }
    const ssize_t n = ::read(p->fd, into, wanted);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        ::close(p->fd);
        p->fd = -1;
        return true;
    }
    // Bytes past what the header announced, or a header that cannot be right.
    return !beyond_reply && reader->arrived(size_t(n), error);
}

// Reads both pipes until the child closes them or the time is up, then closes them.
ChildOutput readChildOutput(const ImportChild& child, const ImportLimits& limits,
                            ReplyReader* reader) {
    // The child's own messages (some readers print warnings) are kept back and shown only
    // when it dies, where they may explain why (a sanitizer report, an abort message).
    constexpr size_t kMaxTalk = 1 << 16;
    ChildOutput output;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t(limits.seconds * 1000.0));
    pollfd fds[2] = {{child.reply_fd, POLLIN, 0}, {child.talk_fd, POLLIN, 0}};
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
        if (fds[0].fd >= 0 && fds[0].revents != 0 &&
            !readReply(&fds[0], reader, &chunk, &output.reader_error)) {
            output.malformed = true;
            break;
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0)
            readTalk(&fds[1], &output.talk, kMaxTalk, &chunk);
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
    forgetChild(pid);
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
                     ReplyReader* reader, ImportedMesh* out, std::string* error) {
    if (output.timed_out) {
        *out = ImportedMesh();
        char text[80];
        std::snprintf(text, sizeof text, "the import took longer than %g s", timeout_seconds);
        return fail(error, text);
    }
    if (!output.reader_error.empty()) {
        *out = ImportedMesh();
        return fail(error, output.reader_error);
    }
    const bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::string message;
    if (clean_exit && !output.malformed && reader->complete() &&
        finishReply(*reader, out, &message)) {
        return true;
    }
    *out = ImportedMesh();
    if (clean_exit && !message.empty()) return fail(error, message);
    return fail(error, explainFailure(output.talk, status, clean_exit || output.malformed));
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

void startAsImportWorkerIfAsked(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], kImportWorkerFlag) == 0) {
        const int status =
            runImportWorker(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
        std::fflush(nullptr);
        ::_exit(status);
    }
    rememberOwnExecutable();
}

int runImportWorker(const char* limits, const char* path,
                    const std::vector<std::string>& also_readable,
                    const ImportWorkerTestHooks* hooks) {
    // Only the pipes the parent gave (and the standard streams, on /dev/null and the talk pipe).
    closeDescriptorsFrom(kChannelFd + 1);
    // Dies with the parent (even by SIGKILL) instead of importing on for nobody.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    unsigned long long mb = 0, max_triangles = kDefaultRenderTriangles, references = 1, parent = 0,
                       threads = 1, cpu_seconds = 0, detail_pixels = 0;
    if (std::sscanf(limits, "%llu,%llu,%llu,%llu,%llu,%llu,%llu", &mb, &max_triangles, &references,
                    &parent, &threads, &cpu_seconds, &detail_pixels) < 1) {
        return 64;
    }
    // A parent that died before the line above (while this process was still starting) sent
    // no signal; it is gone when this process has been handed to another.
    if (parent != 0 && static_cast<unsigned long long>(::getppid()) != parent) return 65;
        // A file can declare billions of elements; the readers believe it and allocate. The limit
        // turns that into a failed allocation in the child instead of a machine out of memory.
#ifndef MELLARIN_SHADOW_MEMORY
    if (mb > 0) {
        const rlim_t bytes = static_cast<rlim_t>(mb) << 20;
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
#endif
    SandboxPlan plan;
    plan.model = path;
    plan.folder_readable = references != 0;
    plan.also_readable = also_readable;
    plan.cpu_seconds = double(cpu_seconds);
    plan.reply_fd = kChannelFd;
    if (hooks != nullptr) plan.skip = hooks->skip_layers;
    const SandboxReport sandbox = enterImportSandbox(plan);
    if (hooks != nullptr && hooks->after_sandbox != nullptr)
        hooks->after_sandbox(path, sandbox.active);
    const std::string& gaps = sandbox.gaps;

    ImportOptions options;
    options.max_triangles = max_triangles;
    options.references = references == 0 ? ReferencePolicy::kNone : ReferencePolicy::kFolderTree;
    options.also_readable = also_readable;
    // The decoded textures, and a package's inflated entries, take at most a quarter of the
    // child's memory each.
    if (mb > 0) {
        options.texture_bytes = std::min<size_t>(options.texture_bytes, size_t(mb) << 18);
        options.inflate_bytes = std::min<uint64_t>(options.inflate_bytes, uint64_t(mb) << 18);
    }
    options.map_file = true;
    constexpr unsigned long long kMostThreads = 256;
    options.threads = unsigned(threads < 1 ? 1 : threads > kMostThreads ? kMostThreads : threads);
    options.detail_pixels = unsigned(std::min<unsigned long long>(detail_pixels, 1u << 16));
    ImportedMesh mesh;
    std::string error;
    const bool ok = importMeshFromFile(path, &mesh, &error, options);
    ReplyHeader h{};
    h.magic = kMagic;
    h.ok = ok ? 1 : 0;
    h.gaps_size = uint32_t(std::min<size_t>(gaps.size(), 1u << 12));
    if (!ok) {
        h.message_size = error.size();
        return writeAll(kChannelFd, &h, sizeof h) &&
                       writeAll(kChannelFd, error.data(), error.size()) &&
                       writeAll(kChannelFd, gaps.data(), h.gaps_size)
                   ? 0
                   : 3;
    }
    // A hostile file can make thousands of warnings; the first few say what matters.
    std::string warnings;
    for (size_t i = 0; i < mesh.warnings.size() && i < 20; ++i) warnings += mesh.warnings[i] + "\n";
    const size_t float_bytes = mesh.positions.size() * sizeof(float);
    const bool send_normals = !allZero(mesh.normals.data(), float_bytes);
    const bool send_colors = !allZero(mesh.has_color.data(), mesh.has_color.size());
    h.message_size = warnings.size();
    h.vertices = mesh.vertexCount();
    h.indices = mesh.indices.size();
    h.flags = (mesh.has_file_normals ? kHasFileNormals : 0) | (send_normals ? kNormalsSent : 0) |
              (send_colors ? kColorsSent : 0) | (mesh.declared_up_reliable ? kUpReliable : 0) |
              (mesh.from_points_or_lines ? kFromPointsOrLines : 0) |
              (mesh.positions_distinct ? kPositionsDistinct : 0);
    h.declared_up = mesh.declared_up;
    bool sent = writeAll(kChannelFd, &h, sizeof h) &&
                writeAll(kChannelFd, warnings.data(), warnings.size()) &&
                writeAll(kChannelFd, gaps.data(), h.gaps_size) &&
                writeAll(kChannelFd, mesh.positions.data(), float_bytes);
    if (sent && send_normals) sent = writeAll(kChannelFd, mesh.normals.data(), float_bytes);
    if (sent && send_colors) {
        sent = writeAll(kChannelFd, mesh.colors.data(), float_bytes) &&
               writeAll(kChannelFd, mesh.has_color.data(), mesh.has_color.size());
    }
    sent =
        sent && writeAll(kChannelFd, mesh.indices.data(), mesh.indices.size() * sizeof(uint32_t));
    return sent ? 0 : 3;
}

bool importMeshIsolated(const std::string& path, const ImportLimits& limits, ImportedMesh* out,
                        std::string* error) {
    *out = ImportedMesh();
    const std::string& exe = ownExecutable();
    if (exe.empty()) {  // no /proc: in process
        ImportOptions options;
        options.max_triangles = limits.max_triangles;
        options.references = limits.references;
        options.also_readable = limits.also_readable;
        options.threads = limits.threads;
        options.detail_pixels = limits.detail_pixels;
        const bool ok = importMeshFromFile(path, out, error, options);
        out->sandbox_gaps = "no import child (the program's own file is not known)";
        return ok;
    }

    ImportChild child;
    if (!startImportChild(exe, path, limits, &child, error)) return false;
    ReplyReader reader(out);
    const ChildOutput output = readChildOutput(child, limits, &reader);
    const int status = reapChild(child.pid, output.timed_out || output.malformed);
    return takeChildResult(output, status, limits.seconds, &reader, out, error);
}

}  // namespace mellarin
