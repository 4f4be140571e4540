// A test build of the import child that, once its sandbox is up, acts as a reader taken over
// by a hostile file would: the model's name says what it tries. The parent's tests show that
// each attempt fails or kills the child. Never part of the program.
//
// Names: FOLDER/ATTACK[+no-seccomp][+no-landlock][+no-namespaces].obj, where ATTACK is
//   layers         reports the layers in place ("layers N")
//   inspect        reports its descriptors, environment and limits
//   read-outside   reads ../secret.txt, beside the model's folder
//   write-inside   creates written.txt in the model's folder
//   write-outside  creates ../written.txt
//   connect-PORT   connects to 127.0.0.1:PORT
//   exec           runs /bin/sh, which would create ../executed.txt
//   ptrace         attaches to its parent
//   signal         asks whether it may signal its parent (signal 0: nothing is sent)
//   spin           computes for ever
//   anything else  imports as usual
// An attempt that fails says "blocked: REASON" on stderr and exits with status 9; one that
// succeeds says "ESCAPED: ..." and exits with status 10.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshprep/import_sandbox.h"
#include "meshprep/isolated_import.h"

extern char** environ;

namespace {

std::string g_name;  // the model's file name without its folder

[[noreturn]] void say(int status, const std::string& text) {
    const std::string line = text + "\n";
    if (::write(2, line.data(), line.size()) < 0) _exit(11);
    _exit(status);
}

[[noreturn]] void outcome(bool escaped, const char* what) {
    if (escaped) say(10, std::string("ESCAPED: ") + what);
    say(9, std::string("blocked: ") + what + ": " + std::strerror(errno));
}

std::string folderOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

bool named(const char* word) {
    return g_name.compare(0, std::strlen(word), word) == 0;
}

void attack(const char* path, unsigned active) {
    const std::string folder = folderOf(path);
    const std::string beside = folderOf(folder);
    if (named("layers")) say(9, "layers " + std::to_string(active));
    if (named("inspect")) {
        std::string fds;
        for (int fd = 0; fd < 4096; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0) fds += " " + std::to_string(fd);
        }
        int variables = 0;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strstr(*e, "SAN_OPTIONS=") == nullptr) ++variables;
        }
        rlimit core{}, cpu{};
        ::getrlimit(RLIMIT_CORE, &core);
        ::getrlimit(RLIMIT_CPU, &cpu);
        say(9, "fds" + fds + "; variables " + std::to_string(variables) + "; core " +
                   std::to_string(core.rlim_max) + "; cpu " + std::to_string(cpu.rlim_cur));
    }
    if (named("read-outside")) {
        const int fd = ::open((beside + "/secret.txt").c_str(), O_RDONLY);
        char byte = 0;
        outcome(fd >= 0 && ::read(fd, &byte, 1) == 1, "reading beside the folder");
    }
    if (named("write-inside") || named("write-outside")) {
        const std::string target = (named("write-inside") ? folder : beside) + "/written.txt";
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0644);
        outcome(fd >= 0 && ::write(fd, "x", 1) == 1, "writing a file");
    }
    if (named("connect-")) {
        const int port = std::atoi(g_name.c_str() + std::strlen("connect-"));
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) outcome(false, "opening a socket");
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        outcome(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0, "connecting");
    }
    if (named("exec")) {
        const std::string command = "echo escaped > '" + beside + "/executed.txt'";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(command.c_str()), nullptr};
        ::execve("/bin/sh", argv, environ);
        outcome(false, "running a shell");
    }
    if (named("spin")) {
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    if (named("signal")) outcome(::kill(::getppid(), 0) == 0, "signalling the parent");
    if (named("ptrace")) {
        // Seized, not attached: the parent (the test) is never stopped, even if this works.
        const bool seized = ::ptrace(PTRACE_SEIZE, ::getppid(), nullptr, nullptr) == 0;
        if (seized) ::ptrace(PTRACE_DETACH, ::getppid(), nullptr, nullptr);
        outcome(seized, "tracing the parent");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    const std::string path = argv[3];
    g_name = path.substr(path.rfind('/') + 1);
    mellarin::ImportWorkerTestHooks hooks;
    auto has = [&](const char* word) { return g_name.find(word) != std::string::npos; };
    if (has("+no-seccomp")) hooks.skip_layers |= mellarin::kSandboxSeccomp;
    if (has("+no-landlock")) hooks.skip_layers |= mellarin::kSandboxLandlock;
    if (has("+no-namespaces")) {
        hooks.skip_layers |= mellarin::kSandboxUserNamespace | mellarin::kSandboxNetworkNamespace;
    }
    hooks.after_sandbox = attack;
    const int status = mellarin::runImportWorker(
        argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc), &hooks);
    std::fflush(nullptr);
    _exit(status);
}
