/*
 * Both ends of a request and reply over two pipes. In the program, renderInWorker packs mesh,
 * settings and extension into one byte string, sends its length and then the bytes, and waits for
 * a header, the error's words and the pixels. In the worker, startAsRenderWorkerIfAsked enters the
 * sandbox before workerMain reads its first request, then each round unpacks, prepares, renders
 * and replies. The packing order is the whole format, so packRequest and unpackRequest must change
 * together. A Worker outlives a render that merely failed, but is ended when the exchange itself
 * breaks off.
 */
#include "mellarin-render/render_worker.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "mellarin-render/view_grid.h"
#include "meshprep/descriptor_io.h"
#include "meshprep/import_sandbox.h"
#include "meshprep/stop_cleanup.h"

extern char** environ;

namespace mellarin {
namespace {

// Passed as argv[1]; argv[2] is then the program's pid, which the worker checks against its
// parent.
const char* const kRenderWorkerFlag = "--internal-render-worker";
// The reply on 3: the one descriptor the sandbox lets the worker write besides 1 and 2.
constexpr int kReplyFd = 3, kRequestFd = 4;
// The first four bytes of a request; when they differ unpackRequest fails and the worker exits
// with status 1.
constexpr uint32_t kMagic = 0x4d525731;  // both ends are one build

// Bytes in, bytes out, of trivially copyable values and arrays of them.
class Packer {
  public:
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "sent as bytes");
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <typename T>
    void putArray(const std::vector<T>& values) {
        // The count is of elements, not bytes: three floats take 8 + 12 = 20 bytes.
        put(uint64_t(values.size()));
        if (!values.empty()) {
            bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        }
    }
    std::string bytes;
};

// Reads values back in the order they were put. It holds a reference, so the string must outlive
// it and stay unchanged meanwhile.
class Unpacker {
  public:
    explicit Unpacker(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    bool get(T* value) {
        // at_ never passes the end, so the subtraction cannot wrap below zero.
        if (bytes_.size() - at_ < sizeof(T)) return false;
        std::memcpy(value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    template <typename T>
    bool getArray(std::vector<T>* values) {
        uint64_t n = 0;
        // Dividing what is left, instead of multiplying n, keeps a huge count from overflowing:
        // with 12 bytes left, at most 3 floats are accepted, and resize is never asked for more
        // than the request holds.
        if (!get(&n) || n > (bytes_.size() - at_) / sizeof(T)) return false;
        values->resize(size_t(n));
        if (n > 0) std::memcpy(values->data(), bytes_.data() + at_, size_t(n) * sizeof(T));
        at_ += size_t(n) * sizeof(T);
        return true;
    }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
};

template <typename T>
void putOptional(Packer* p, const std::optional<T>& value) {
    // A presence byte goes first and the value follows only when set, so a Vec3d takes 1 or 25
    // bytes.
    p->put(uint8_t(value ? 1 : 0));
    if (value) p->put(*value);
}

template <typename T>
bool getOptional(Unpacker* u, std::optional<T>* value) {
    uint8_t has = 0;
    if (!u->get(&has)) return false;
    // Absent leaves *value alone, which is right only because workerMain unpacks into fresh
    // settings, whose optionals start empty.
    if (!has) return true;
    T v{};
    if (!u->get(&v)) return false;
    *value = v;
    return true;
}

// Every field of the settings and of the mesh crosses; a field added to either must be added
// here too (the batch tests compare a batch's pictures with those of files rendered alone).
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG) && \
    (defined(__x86_64__) || defined(__aarch64__))
static_assert(sizeof(RenderSettings) == 288 && sizeof(ImportedMesh) == 192,
              "a field was added: send it to the render worker (packRequest, unpackRequest)");
#endif

// unpackRequest must read in exactly this order, as nothing in the bytes names a field. The total
// length is not included; renderInWorker sends it ahead.
std::string packRequest(const ImportedMesh& m, const RenderSettings& s, const std::string& ext) {
    Packer p;
    p.put(kMagic);
    p.put(s.width), p.put(s.height), p.put(s.view);
    p.putArray(s.views);
    putOptional(&p, s.eye), putOptional(&p, s.target), putOptional(&p, s.up);
    putOptional(&p, s.light);
    p.put(s.fov_deg), p.put(s.color), p.put(s.background), p.put(s.ambient), p.put(s.fill);
    p.put(s.diffuse), p.put(s.shadows), p.put(s.transparent), p.put(s.ssaa);
    p.put(s.render_threads), p.put(s.normals), p.put(s.crease_deg);
    p.put(s.up_axis), p.put(s.allow_empty);
    p.putArray(std::vector<char>(ext.begin(), ext.end()));
    p.putArray(m.positions), p.putArray(m.normals), p.putArray(m.colors);
    p.putArray(m.has_color), p.putArray(m.indices);
    p.put(m.has_file_normals), p.put(m.positions_distinct), p.put(m.declared_up);
    p.put(m.declared_up_reliable), p.put(m.from_points_or_lines);
    // A member of a local is not moved by itself on return; without the move the whole packed mesh
    // would be copied.
    return std::move(p.bytes);
}

// The chain stops at the first value that does not fit, so on false the outputs may be partly
// filled and must not be used.
bool unpackRequest(const std::string& bytes, ImportedMesh* m, RenderSettings* s, std::string* ext) {
    Unpacker u(bytes);
    uint32_t magic = 0;
    std::vector<char> ext_chars;
    const bool ok =
        u.get(&magic) && magic == kMagic && u.get(&s->width) && u.get(&s->height) &&
        u.get(&s->view) && u.getArray(&s->views) && getOptional(&u, &s->eye) &&
        getOptional(&u, &s->target) && getOptional(&u, &s->up) && getOptional(&u, &s->light) &&
        u.get(&s->fov_deg) && u.get(&s->color) && u.get(&s->background) && u.get(&s->ambient) &&
        u.get(&s->fill) && u.get(&s->diffuse) && u.get(&s->shadows) && u.get(&s->transparent) &&
        u.get(&s->ssaa) && u.get(&s->render_threads) && u.get(&s->normals) &&
        u.get(&s->crease_deg) && u.get(&s->up_axis) && u.get(&s->allow_empty) &&
        u.getArray(&ext_chars) && u.getArray(&m->positions) && u.getArray(&m->normals) &&
        u.getArray(&m->colors) && u.getArray(&m->has_color) && u.getArray(&m->indices) &&
        u.get(&m->has_file_normals) && u.get(&m->positions_distinct) && u.get(&m->declared_up) &&
        u.get(&m->declared_up_reliable) && u.get(&m->from_points_or_lines);
    ext->assign(ext_chars.begin(), ext_chars.end());
    return ok;
}

// What comes back, ahead of the error's words and the picture's bytes.
struct ReplyHeader {
    uint32_t ok = 0;
    uint32_t has_alpha = 0;
    int32_t width = 0, height = 0, render_width = 0, render_height = 0;
    uint64_t triangles = 0, vertices = 0;
    // The lengths of the two pieces that follow the header, in this order.
    uint64_t error_bytes = 0, pixel_bytes = 0;
    kel_render_stats stats{};
};
static_assert(std::is_trivially_copyable<ReplyHeader>::value, "sent as bytes");

// The worker: one request after the other until the program closes the pipe.
[[noreturn]] void workerMain() {
    for (;;) {
        uint64_t size = 0;
        // The pipe's end between two requests is the normal way out, hence status 0; a request cut
        // short ends with 1.
        if (!readAll(kRequestFd, &size, sizeof size)) ::_exit(0);
        std::string request(size_t(size), '\0');
        if (!readAll(kRequestFd, request.data(), request.size())) ::_exit(1);
        // Made anew each round, so that nothing of one file reaches the next.
        ImportedMesh mesh;
        RenderSettings settings;
        std::string ext;
        RenderOutcome outcome;
        std::string error;
        bool ok = false;
        // An exception becomes an error reply, and the worker stays usable for the next file.
        try {
            if (!unpackRequest(request, &mesh, &settings, &ext)) ::_exit(1);
            // The packed bytes are a second copy of the mesh; they are dropped before the render
            // needs memory.
            request = std::string();
            // When prepareMesh fails, the render is skipped and its error is the one sent. The
            // grid is used from two views on.
            ok =
                prepareMesh(&mesh, settings, ext, &error) &&
                (settings.views.size() > 1 ? renderViewGrid(mesh, settings, &outcome, &error)
                                           : renderPreparedMesh(&mesh, settings, &outcome, &error));
        } catch (const std::bad_alloc&) {
            error = "out of memory while rendering";
        } catch (const std::exception& e) {
            error = std::string("internal error: ") + e.what();
        }
        // Frees the mesh before the reply, whose writes wait whenever the pipe is full until the
        // program reads on.
        mesh = ImportedMesh();
        ReplyHeader h;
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
        // Zero on failure, so that nothing follows the error's words, whatever the image holds.
        h.pixel_bytes = ok ? outcome.image.rgba.size() : 0;
        if (!writeAll(kReplyFd, &h, sizeof h) || !writeAll(kReplyFd, error.data(), error.size()) ||
            !writeAll(kReplyFd, outcome.image.rgba.data(), size_t(h.pixel_bytes))) {
            ::_exit(1);
        }
    }
}

// The link names the running binary whatever argv[0] or the current folder is. On failure the path
// is empty, and the spawn then reports the error.
std::string ownExecutable() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string howItEnded(int status) {
    // waitpid is called without options that report stopped children, so a status is either a
    // signal's or an exit's. A segmentation fault reads as signal 11.
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGSYS) {
            return "the render was stopped by its sandbox (a forbidden system call)";
        }
        const char* name = ::strsignal(signal);
        return "the render crashed (signal " + std::to_string(signal) + ": " +
               (name != nullptr ? name : "unknown") + ")";
    }
    return "the render ended without a picture (status " + std::to_string(WEXITSTATUS(status)) +
           ")";
}

// This thread's worker process and its two pipes.
class Worker {
  public:
    // Runs when the batch thread ends: the idle worker sees its request pipe close, exits, and is
    // reaped here.
    ~Worker() { stop(false); }

    bool running() const { return pid_ > 0; }

    // The members are set only once the spawn has worked, so after a failure running() stays false
    // and the thread's next file tries again.
    bool start(std::string* error) {
        int request[2], reply[2];
        // Close-on-exec keeps workers that other threads spawn from inheriting these ends; a stray
        // copy of the writing end would keep this worker from ever seeing its pipe close.
        if (::pipe2(request, O_CLOEXEC) != 0) return failed(error, errno);
        if (::pipe2(reply, O_CLOEXEC) != 0) {
            // Saved first, since close may change errno.
            const int why = errno;
            ::close(request[0]);
            ::close(request[1]);
            return failed(error, why);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Input and output become /dev/null, so nothing the worker prints can mix with the
        // program's own output; descriptor 2 stays shared.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The actions run in this order, and it matters: with pipes (3, 4) and (5, 6), 3 is copied
        // to 4 before 6 is copied over 3. The other way round the request's reading end would be
        // lost.
        posix_spawn_file_actions_adddup2(&actions, request[0], kRequestFd);
        posix_spawn_file_actions_adddup2(&actions, reply[1], kReplyFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Closes everything from 5 up. Where the C library lacks this call, the worker does it
        // itself on starting.
        posix_spawn_file_actions_addclosefrom_np(&actions, kRequestFd + 1);
#endif
        // A group of its own, as the import child's: a stop ends it with the others, and a
        // terminal's Ctrl-C reaches only the program.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Zero makes the child's own pid the number of its group.
        posix_spawnattr_setpgroup(&attributes, 0);
        std::string exe = ownExecutable(), flag = kRenderWorkerFlag,
                    parent = std::to_string(::getpid());
        char* argv[] = {exe.data(), flag.data(), parent.data(), nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(request[0]);
        ::close(reply[1]);
        // The worker's two ends are closed in the program by now. Were reply[1] still open here,
        // receive would never see the end of the pipe after a worker died.
        if (spawned != 0) {
            ::close(request[1]);
            ::close(reply[0]);
            // posix_spawn returns its error number instead of setting errno.
            return failed(error, spawned);
        }
        // The pid is kept even when killed at once, so that stop still reaps it.
        if (!registerChild(pid)) ::kill(pid, SIGKILL);  // a stop has begun
        pid_ = pid;
        request_fd_ = request[1];
        reply_fd_ = reply[0];
        return true;
    }

    // Ends the worker: closing its request pipe lets it leave between files; kill ends it at
    // once. Returns its wait status.
    int stop(bool kill) {
        if (pid_ <= 0) return 0;
        if (kill) ::kill(pid_, SIGKILL);
        ::close(request_fd_);
        ::close(reply_fd_);
        int status = 0;
        // A signal handled by this thread may interrupt the wait; giving up then would leave a
        // zombie and no status.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        forgetChild(pid_);
        pid_ = -1;
        return status;
    }

    // Sends all of bytes; false when the worker is gone or turn ran out (then *stopped).
    bool send(const std::string& bytes, FileTurn& turn, bool* stopped) {
        size_t done = 0;
        while (done < bytes.size()) {
            // The comma sets *stopped and then returns false, which lets the caller tell a
            // deadline from a dead worker.
            if (over(turn)) return *stopped = true, false;
            pollfd p{request_fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            // When the worker dies its reading end closes, and poll reports that here as an error.
            if (p.revents & (POLLERR | POLLHUP)) return false;
            const ssize_t n = ::write(request_fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads size bytes into data as they come; false when the worker is gone or turn ran out.
    bool receive(void* data, size_t size, FileTurn& turn, bool* stopped) {
        char* p = static_cast<char*>(data);
        // A size of zero succeeds at once, as for the empty error words of a good render.
        while (size > 0) {
            if (over(turn)) return *stopped = true, false;
            pollfd f{reply_fd_, POLLIN, 0};
            // Wakes at least every 100 ms to look at turn again, so a render that sends nothing is
            // still noticed soon after its deadline.
            const int ready = ::poll(&f, 1, 100);
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            // Takes whatever has arrived, up to size; a picture larger than the pipe's buffer
            // comes in many pieces.
            const ssize_t n = ::read(reply_fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes mean the pipe has ended and no more will come.
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

  private:
    static bool over(const FileTurn& turn) {
        return turn.givenUp() || std::chrono::steady_clock::now() >= turn.deadline();
    }
    static bool failed(std::string* error, int why) {
        *error = std::string("cannot start the render: ") + std::strerror(why);
        return false;
    }

    pid_t pid_ = -1;
    int request_fd_ = -1, reply_fd_ = -1;
};

// One per thread, so no lock is needed. Linux sends the worker's death signal when the thread that
// spawned it ends, not only the process, so a Worker must stay with the thread that started it.
thread_local std::unique_ptr<Worker> t_worker;

}  // namespace

void startAsRenderWorkerIfAsked(int argc, char** argv) {
    // An ordinary start returns here and main goes on; a worker never returns.
    if (argc < 3 || std::strcmp(argv[1], kRenderWorkerFlag) != 0) return;
    // Dies with the program, however the program ends; SIGPIPE as a write error.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have died before the death signal was asked for, and then it would never
    // come. A changed parent pid shows that.
    if (std::to_string(::getppid()) != argv[2]) ::_exit(1);
    ::signal(SIGPIPE, SIG_IGN);
    closeDescriptorsFrom(kRequestFd + 1);
    // The meshes come from untrusted files: whatever preparing and rendering them could be led
    // into meets the import child's sandbox, here with no file to read at all. No CPU-time
    // limit: the worker outlives many files, each killed with it at its own deadline.
    SandboxPlan plan;
    plan.folder_readable = false;
    plan.reply_fd = kReplyFd;
    // Must come after the descriptors are closed and before any request is read.
    enterImportSandbox(plan);
    workerMain();
}

bool renderInWorker(ImportedMesh* mesh, const RenderSettings& settings,
                    const std::string& lower_extension, FileTurn& turn, RenderOutcome* outcome,
                    std::string* error) {
    if (!t_worker) t_worker = std::make_unique<Worker>();
    Worker& worker = *t_worker;
    // A failed start leaves *mesh untouched; past this point it is emptied whether or not the
    // render succeeds.
    if (!worker.running() && !worker.start(error)) return false;
    std::string request = packRequest(*mesh, settings, lower_extension);
    *mesh = ImportedMesh();
    const uint64_t size = request.size();
    bool stopped = false;
    ReplyHeader h;
    std::string words;
    std::vector<uint8_t> pixels;
    // The length goes first as 8 bytes, since the worker must size its buffer before it reads the
    // request.
    bool ok = worker.send(std::string(reinterpret_cast<const char*>(&size), sizeof size), turn,
                          &stopped) &&
              worker.send(request, turn, &stopped);
    // The worker has its own copy, so these bytes need not be held during the render.
    request = std::string();
    // The header is written only after the render, so nearly all of a file's time is spent in this
    // wait.
    ok = ok && worker.receive(&h, sizeof h, turn, &stopped);
    // The worker is this program: lengths are checked against nonsense only.
    ok = ok && h.error_bytes <= (1u << 20) && h.pixel_bytes <= (uint64_t(1) << 32);
    if (ok) {
        words.resize(size_t(h.error_bytes));
        pixels.resize(size_t(h.pixel_bytes));
        ok = worker.receive(words.data(), words.size(), turn, &stopped) &&
             worker.receive(pixels.data(), pixels.size(), turn, &stopped);
    }
    // After a broken exchange the position in the pipes is unknown, so the worker is never reused.
    // One that had already ended keeps its own wait status, which howItEnded puts into words.
    if (!ok) {
        // Killed at the deadline, or gone on its own: the next file gets a new worker.
        const int status = worker.stop(true);
        *error = stopped ? turn.deadlineMessage() : howItEnded(status);
        return false;
    }
    // The exchange was complete and only this file failed, so the worker is kept and *outcome is
    // left as it was.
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
