#include "meshprep/stop_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

namespace mellarin {
namespace {

struct Registry {
    std::mutex lock;
    bool stopping = false;
    std::set<std::string> temp_files;
    std::set<pid_t> children;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: a stop may come during exit
    return *r;
}

}  // namespace

int createTempFile(const std::string& dir, std::string* path) {
    // Short, so that any name that fits the folder also leaves room for its temporary twin.
    std::string name = dir;
    if (!name.empty() && name.back() != '/') name += '/';
    name += ".mr-XXXXXX";
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    Registry& r = registry();
    // Created under the lock, so that a stop never misses a file that is about to appear.
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.stopping) {
        errno = ECANCELED;
        return -1;
    }
    // Close-on-exec, so that no import child started meanwhile holds another file's picture.
    const int fd = ::mkostemp(text.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    *path = text.data();
    r.temp_files.insert(*path);
    return fd;
}

void forgetTempFile(const std::string& path) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.temp_files.erase(path);
}

bool registerChild(pid_t pid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.stopping) return false;
    r.children.insert(pid);
    return true;
}

void forgetChild(pid_t pid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.children.erase(pid);
}

void cleanUpForStop() {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.stopping = true;
    for (const std::string& path : r.temp_files) ::unlink(path.c_str());
    r.temp_files.clear();
    for (pid_t pid : r.children) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);  // in case it had not yet moved to its own group
    }
    r.children.clear();
}

}  // namespace mellarin
