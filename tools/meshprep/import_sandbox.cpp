#include "meshprep/import_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Older system headers know fewer Landlock rights than the running kernel may; the values
// are the kernel's fixed interface.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace mellarin {
namespace {

std::string why(const char* call, int error) {
    return std::string(call) + ": " + std::strerror(error);
}

void addGap(SandboxReport* report, const char* layer, const std::string& reason) {
    if (!report->gaps.empty()) report->gaps += "; ";
    report->gaps += std::string(layer) + " unavailable (" + reason + ")";
}

// A process of its own user namespace holds no capability over anything outside it (root's
// included), and one of its own network namespace has no interface but a loopback that is
// down. Where user namespaces are not allowed, root may still take the network away.
void enterNamespaces(SandboxReport* report) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        report->active |= kSandboxUserNamespace | kSandboxNetworkNamespace;
        return;
    }
    const int user_error = errno;
    addGap(report, "user namespace", why("unshare", user_error));
    if (::unshare(CLONE_NEWNET) == 0) {
        report->active |= kSandboxNetworkNamespace;
    } else {
        addGap(report, "network namespace", why("unshare", errno));
    }
}

void setLimits(const SandboxPlan& plan, SandboxReport* report) {
    const rlimit no_core{0, 0};
    bool ok = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
    int error = errno;
    if (plan.cpu_seconds > 0) {
        // SIGXCPU at the soft limit, SIGKILL a second later for a reader that catches it.
        const double capped = std::min(plan.cpu_seconds, 1e9);
        const rlim_t soft = static_cast<rlim_t>(std::ceil(capped));
        const rlimit cpu{soft, soft + 1};
        if (::setrlimit(RLIMIT_CPU, &cpu) != 0) {
            ok = false;
            error = errno;
        }
    }
    if (ok) {
        report->active |= kSandboxLimits;
    } else {
        addGap(report, "resource limits", why("setrlimit", error));
    }
}

struct LandlockRulesetAttr {  // the kernel's struct landlock_ruleset_attr, newest layout
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;
};

long landlockCall(long number, long a, long b, long c, long d = 0) {
    return ::syscall(number, a, b, c, d);
}

bool allowBeneath(int ruleset, const char* path, uint64_t file_rights, uint64_t dir_rights) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const uint64_t rights =
        ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? file_rights | dir_rights : file_rights;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = rights;
    beneath.parent_fd = fd;
    const long added = landlockCall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH,
                                    reinterpret_cast<long>(&beneath));
    ::close(fd);
    return added == 0;
}

// Every file-system right the kernel knows is handled (so denied unless a rule grants it);
// the only rules grant reading the model and, where references are allowed, its folder tree.
// TCP and signals to processes outside are denied as well where the kernel can.
void enterLandlock(const SandboxPlan& plan, SandboxReport* report) {
    const long abi =
        landlockCall(SYS_landlock_create_ruleset, 0, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 0) {
        addGap(report, "Landlock",
               errno == ENOSYS       ? "not in this kernel"
               : errno == EOPNOTSUPP ? "disabled in this kernel"
                                     : why("landlock_create_ruleset", errno));
        return;
    }
    LandlockRulesetAttr attr{};
    attr.handled_access_fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // the first version's
    if (abi >= 2) attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) attr.handled_access_fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5) attr.handled_access_fs |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    size_t attr_size = sizeof attr.handled_access_fs;
    if (abi >= 4) {
        attr.handled_access_net = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
        attr_size += sizeof attr.handled_access_net;
    }
    if (abi >= 6) {
        attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        attr_size += sizeof attr.scoped;
    }
    const int ruleset = int(landlockCall(SYS_landlock_create_ruleset, reinterpret_cast<long>(&attr),
                                         long(attr_size), 0));
    if (ruleset < 0) {
        addGap(report, "Landlock", why("landlock_create_ruleset", errno));
        return;
    }
    constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE;
    constexpr uint64_t kList = LANDLOCK_ACCESS_FS_READ_DIR;
    // The model and its folder after following links, as the import resolves them; a model
    // that does not resolve gets no rule (the import then fails to open it anyway).
    char resolved[PATH_MAX];
    bool ruled = true;
    if (::realpath(plan.model.c_str(), resolved) != nullptr) {
        ruled = allowBeneath(ruleset, resolved, kRead, kList);
        if (plan.folder_readable) {
            std::string folder = resolved;
            folder.resize(folder.rfind('/'));
            ruled =
                allowBeneath(ruleset, folder.empty() ? "/" : folder.c_str(), kRead, kList) && ruled;
            // A folder that does not resolve holds nothing to read.
            for (const std::string& also : plan.also_readable) {
                if (::realpath(also.c_str(), resolved) != nullptr) {
                    ruled = allowBeneath(ruleset, resolved, kRead, kList) && ruled;
                }
            }
        }
    }
#ifdef MELLARIN_SANITIZED
    // A sanitizer's report reads the process's maps and its executable's symbols.
    allowBeneath(ruleset, "/proc", kRead, kList);
    if (::realpath("/proc/self/exe", resolved) != nullptr)
        allowBeneath(ruleset, resolved, kRead, 0);
    // Its report may go to files of its own (log_path=PREFIX writes PREFIX.PID), created
    // when it is written.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* options = std::getenv(name);
        const char* at = options != nullptr ? std::strstr(options, "log_path=") : nullptr;
        if (at == nullptr) continue;
        std::string prefix(at + 9, std::strcspn(at + 9, ":"));
        if (prefix.empty() || prefix == "stderr" || prefix == "stdout") continue;
        const size_t cut = prefix.rfind('/');
        const std::string folder = cut == std::string::npos ? "." : prefix.substr(0, cut + 1);
        allowBeneath(ruleset, folder.c_str(),
                     LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0),
                     LANDLOCK_ACCESS_FS_MAKE_REG);
    }
#endif
    if (!ruled) {
        addGap(report, "Landlock", why("landlock_add_rule", errno));
    } else if (landlockCall(SYS_landlock_restrict_self, ruleset, 0, 0) == 0) {
        report->active |= kSandboxLandlock;
    } else {
        addGap(report, "Landlock", why("landlock_restrict_self", errno));
    }
    ::close(ruleset);
}

// One condition on a system call's argument (libseccomp's SCMP_A* macros are C compound
// literals). For SCMP_CMP_MASKED_EQ: the argument masked with mask_or_b equals value.
scmp_arg_cmp arg(unsigned index, scmp_compare op, scmp_datum_t value, scmp_datum_t mask_or_b = 0) {
    scmp_arg_cmp c{};
    c.arg = index;
    c.op = op;
    if (op == SCMP_CMP_MASKED_EQ) {
        c.datum_a = mask_or_b;
        c.datum_b = value;
    } else {
        c.datum_a = value;
    }
    return c;
}

// The system calls of reading a file and answering through the pipes: memory, time, threads,
// opening read-only. Everything else kills the process at once.
bool buildSeccompFilter(scmp_filter_ctx ctx, const SandboxPlan& plan, bool confined_paths) {
    bool ok = true;
    auto allow = [&](int call) { ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0 && ok; };
    auto refuse = [&](int call, unsigned error) {
        ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), call, 0) == 0 && ok;
    };
    // Reading, and asking about what is open.
    for (int call :
         {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(preadv2),
          SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(lseek),
          SCMP_SYS(getdents64), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(getcwd),
          SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(fadvise64)}) {
        allow(call);
    }
#ifdef __NR_stat
    for (int call : {SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(access)}) {
        allow(call);
    }
#endif
    // Descriptor flags, duplicates, locks and pipe sizes; not an owner or signal for I/O
    // events (F_SETOWN, F_SETSIG), which would send signals to other processes.
    for (int command : {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_GETLK,
                        F_SETLK, F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW, F_GETOWN,
                        F_GETSIG, F_GETPIPE_SZ, F_SETPIPE_SZ, F_GET_SEALS}) {
        ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                              arg(1, SCMP_CMP_EQ, scmp_datum_t(command))) == 0 &&
             ok;
    }
    // Writing only to the standard streams (the program's warnings, a sanitizer's report)
    // and the reply pipe.
    for (int fd : {1, 2, plan.reply_fd}) {
        for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
            ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1,
                                  arg(0, SCMP_CMP_EQ, scmp_datum_t(fd))) == 0 &&
                 ok;
        }
    }
    // Opening read-only, without creating or truncating; where files are found is Landlock's
    // part. openat2's flags lie behind a pointer a filter cannot follow, so it is allowed only
    // where Landlock holds the files read-only, and otherwise is absent, which readers take
    // as an older kernel and turn to openat.
    scmp_datum_t kWriteFlags = O_ACCMODE | O_CREAT | O_TRUNC;
#ifdef MELLARIN_SANITIZED
    // A sanitizer's report may go to its own file (log_path), which Landlock confines where
    // it holds; without it, the report cannot go to a file.
    if (confined_paths) kWriteFlags = 0;
#endif
    ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                          arg(2, SCMP_CMP_MASKED_EQ, 0, kWriteFlags)) == 0 &&
         ok;
#ifdef __NR_open
    ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                          arg(1, SCMP_CMP_MASKED_EQ, 0, kWriteFlags)) == 0 &&
         ok;
#endif
    if (confined_paths) {
        allow(SCMP_SYS(openat2));
    } else {
        refuse(SCMP_SYS(openat2), ENOSYS);
    }
    // Memory.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk),
                     SCMP_SYS(mprotect), SCMP_SYS(madvise)}) {
        allow(call);
    }
    // Threads of this process only: a clone without CLONE_THREAD would be a new process, one
    // with a new namespace a way around the namespaces above.
    constexpr scmp_datum_t kNewNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                            CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                            CLONE_NEWNET;
    // clone3's flags lie behind a pointer; without it the C library falls back to clone.
    ok = seccomp_rule_add(
             ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
             arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD | kNewNamespaces)) == 0 &&
         ok;
    refuse(SCMP_SYS(clone3), ENOSYS);
    for (int call :
         {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
          SCMP_SYS(sched_getaffinity), SCMP_SYS(getrandom), SCMP_SYS(gettid), SCMP_SYS(getpid),
          SCMP_SYS(getppid), SCMP_SYS(uname), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
          SCMP_SYS(getegid), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(restart_syscall)}) {
        allow(call);
    }
    // Signals: its own handlers and masks, and signals to itself only (abort).
    for (int call : {SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
                     SCMP_SYS(sigaltstack)}) {
        allow(call);
    }
    for (int call : {SCMP_SYS(tgkill), SCMP_SYS(kill)}) {
        ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1,
                              arg(0, SCMP_CMP_EQ, scmp_datum_t(::getpid()))) == 0 &&
             ok;
    }
    // Time.
    for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep),
                     SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday)}) {
        allow(call);
    }
    // Limits may be read, not changed (thread stacks are sized from RLIMIT_STACK).
    allow(SCMP_SYS(getrlimit));
    ok = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, arg(0, SCMP_CMP_EQ, 0),
                          arg(2, SCMP_CMP_EQ, 0)) == 0 &&
         ok;
    // Asked by the C library in passing (is a stream a terminal, a thread's name): answered
    // with an error rather than a kill.
    refuse(SCMP_SYS(ioctl), ENOTTY);
    refuse(SCMP_SYS(prctl), EPERM);
#ifdef MELLARIN_SANITIZED
    // A sanitizer's report tries to start a symbolizer and to look at its threads; refused,
    // the report comes unsymbolized instead of the process dying in the middle of it.
    ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                          arg(0, SCMP_CMP_MASKED_EQ, 0, CLONE_THREAD)) == 0 &&
         ok;
    for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(wait4),
                     SCMP_SYS(ptrace), SCMP_SYS(setrlimit), SCMP_SYS(sched_setaffinity),
                     SCMP_SYS(mlock), SCMP_SYS(dup), SCMP_SYS(dup2), SCMP_SYS(dup3)}) {
        refuse(call, EPERM);
    }
    // Its check of whether memory may be read (UBSan's of a virtual call, for one) writes
    // the memory into a pipe of its own.
    for (int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(write), SCMP_SYS(writev)}) {
        allow(call);
    }
    for (int call : {SCMP_SYS(mincore), SCMP_SYS(getrusage), SCMP_SYS(sysinfo),
                     SCMP_SYS(sched_getparam), SCMP_SYS(sched_getscheduler)}) {
        allow(call);
    }
#endif
    return ok;
}

void enterSeccomp(const SandboxPlan& plan, bool confined_paths, SandboxReport* report) {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr) {
        addGap(report, "seccomp", "seccomp_init failed");
        return;
    }
    // Every thread, sanitizer runtimes' included, under the same filter.
    seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    if (!buildSeccompFilter(ctx, plan, confined_paths)) {
        addGap(report, "seccomp", "the filter could not be built");
    } else if (const int loaded = seccomp_load(ctx); loaded != 0) {
        addGap(report, "seccomp", why("seccomp_load", -loaded));
    } else {
        report->active |= kSandboxSeccomp;
    }
    seccomp_release(ctx);
}

}  // namespace

void closeDescriptorsFrom(int first) {
    if (::syscall(SYS_close_range, unsigned(first), ~0u, 0u) == 0) return;
    // Before close_range: the descriptors the process has, or every number it may have.
    std::vector<int> open_fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (fd >= first && fd != own) open_fds.push_back(fd);
        }
        ::closedir(dir);
        for (int fd : open_fds) ::close(fd);
        return;
    }
    rlimit limit{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : rlim_t(1) << 20;
    for (rlim_t fd = rlim_t(first); fd < most; ++fd) ::close(int(fd));
}

SandboxReport enterImportSandbox(const SandboxPlan& plan) {
    SandboxReport report;
    const unsigned wanted = kSandboxAllLayers & ~plan.skip;
    if (wanted & (kSandboxUserNamespace | kSandboxNetworkNamespace)) enterNamespaces(&report);
    if (wanted & kSandboxLimits) setLimits(plan, &report);
    if (wanted & kSandboxNoNewPrivileges) {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
            report.active |= kSandboxNoNewPrivileges;
        } else {
            addGap(&report, "no_new_privs", why("prctl", errno));
        }
    }
    // Landlock and seccomp need no_new_privs (or privileges a sandbox should not rely on).
    const bool nnp = (report.active & kSandboxNoNewPrivileges) != 0;
    if (wanted & kSandboxLandlock) {
        if (nnp) {
            enterLandlock(plan, &report);
        } else {
            addGap(&report, "Landlock", "needs no_new_privs");
        }
    }
    if (wanted & kSandboxSeccomp) {
        if (nnp) {
            enterSeccomp(plan, (report.active & kSandboxLandlock) != 0, &report);
        } else {
            addGap(&report, "seccomp", "needs no_new_privs");
        }
    }
    report.active &= wanted;
    return report;
}

std::string sandboxLayerNames(unsigned layers) {
    static const struct {
        unsigned bit;
        const char* name;
    } kNames[] = {{kSandboxUserNamespace, "user namespace"},
                  {kSandboxNetworkNamespace, "network namespace"},
                  {kSandboxNoNewPrivileges, "no_new_privs"},
                  {kSandboxLandlock, "Landlock"},
                  {kSandboxSeccomp, "seccomp"},
                  {kSandboxLimits, "resource limits"}};
    std::string text;
    for (const auto& n : kNames) {
        if ((layers & n.bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += n.name;
    }
    return text;
}

}  // namespace mellarin
