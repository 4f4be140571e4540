#include "meshprep/beneath_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>

namespace mellarin {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
// As many as the kernel's own walk follows.
constexpr int kMaxLinks = 40;

std::atomic<bool> openat2_allowed{true};

// The kernel's answer, or -1 with errno ENOSYS where it has no openat2 (or a filter forbids
// it, which some container runtimes answer with EPERM).
int openWithOpenat2(int folder_fd, const std::string& relative) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return int(fd);
        if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a rename raced the walk
        if (errno == EPERM) errno = ENOSYS;
        return -1;
    }
#else
    (void)folder_fd;
    (void)relative;
    errno = ENOSYS;
    return -1;
#endif
}

void splitInto(const std::string& path, std::deque<std::string>* front) {
    std::deque<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    front->insert(front->begin(), parts.begin(), parts.end());
}

// One component at a time, none followed if it is a link; a link's target is read and walked
// in its place, from the folder the link is in.
int openByWalking(int folder_fd, const std::vector<std::string>& components) {
    std::deque<std::string> todo(components.begin(), components.end());
    std::vector<int> opened;  // the folders walked into below folder_fd, innermost last
    auto closeAll = [&opened](int error) {
        for (const int fd : opened) ::close(fd);
        errno = error;
        return -1;
    };
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (opened.empty()) return closeAll(EXDEV);
            ::close(opened.back());
            opened.pop_back();
            continue;
        }
        const int here = opened.empty() ? folder_fd : opened.back();
        const bool last = todo.empty();
        // The folders on the way are only looked up in, which needs no right to list them.
        const int fd = ::openat(
            here, part.c_str(),
            last ? kReadFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (last) {
                for (const int f : opened) ::close(f);
                return fd;
            }
            opened.push_back(fd);
            continue;
        }
        const int error = errno;
        struct stat info {};
        if (::fstatat(here, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            return closeAll(error);
        }
        if (++links > kMaxLinks) return closeAll(ELOOP);
        char target[4096];
        const ssize_t n = ::readlinkat(here, part.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return closeAll(n < 0 ? errno : ENAMETOOLONG);
        if (target[0] == '/') return closeAll(EXDEV);
        splitInto(std::string(target, size_t(n)), &todo);
    }
    return closeAll(ENOENT);
}

}  // namespace

int openBeneath(int folder_fd, const std::vector<std::string>& components) {
    if (components.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (openat2_allowed.load()) {
        std::string relative;
        for (const std::string& part : components) relative += (relative.empty() ? "" : "/") + part;
        const int fd = openWithOpenat2(folder_fd, relative);
        if (fd >= 0 || errno != ENOSYS) return fd;
    }
    return openByWalking(folder_fd, components);
}

void allowOpenat2ForTesting(bool allow) {
    openat2_allowed = allow;
}

}  // namespace mellarin
