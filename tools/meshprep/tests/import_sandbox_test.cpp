// The import child's sandbox, proven with a test build of the child that runs hostile code
// once its sandbox is up (hostile_import_worker.cpp). Every layer the system allows is
// checked; a layer it does not allow is named in the output, and the attempts only that layer
// stops are left out, while the others are still checked against the remaining layers.
#include "meshprep/import_sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "meshprep/isolated_import.h"

#ifndef HOSTILE_IMPORT_WORKER
#error "HOSTILE_IMPORT_WORKER must name the test build of the import child"
#endif

namespace mellarin {
namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Sanitizer builds refuse a symbolizer's exec and a leak check's ptrace with an error instead
// of killing the child in the middle of its report, and leave opening files for writing (a
// report's log file) to Landlock alone.
#ifdef MELLARIN_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class ImportSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy of the test build may run elsewhere, as another user (as_normal_user.sh).
        const char* worker = std::getenv("HOSTILE_IMPORT_WORKER");
        setImportWorkerExecutable(worker != nullptr ? worker : HOSTILE_IMPORT_WORKER);
        std::string pattern = ::testing::TempDir() + "/import-sandbox-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/model";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
        std::ofstream(root_ + "/secret.txt") << "not the model's\n";
    }
    void TearDown() override {
        setImportWorkerExecutable("");
        for (const char* name : {"/secret.txt", "/written.txt", "/executed.txt"}) {
            ::unlink((root_ + name).c_str());
        }
        const std::string command = "rm -rf '" + root_ + "'";
        if (std::system(command.c_str()) != 0) std::cerr << "could not remove " << root_ << "\n";
    }

    // Imports a one-triangle model of that name through the test child; the error, or ""
    // when the import succeeded (*mesh then holds it).
    std::string import(const std::string& name, ImportLimits limits = {},
                       ImportedMesh* mesh = nullptr) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << "mtllib benign.mtl\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                               "f 1 2 3\n";
        ImportedMesh local;
        if (mesh == nullptr) mesh = &local;
        std::string error;
        limits.seconds = 20;
        if (importMeshIsolated(path, limits, mesh, &error)) return "";
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;  // one line, as the program shows
        EXPECT_TRUE(mesh->indices.empty()) << name;
        return error;
    }

    // The layers the child had, as it reports them.
    unsigned layers(const std::string& variant) {
        const std::string said = import("layers" + variant + ".obj");
        const size_t at = said.find("blocked: ");
        if (at != std::string::npos || said.find("layers ") == std::string::npos) {
            ADD_FAILURE() << said;
            return 0;
        }
        return unsigned(std::stoul(said.substr(said.find("layers ") + 7)));
    }

    std::string root_, folder_;
};

TEST_F(ImportSandbox, TheChildStartsWithItsPipesAloneNoEnvironmentAndLimits) {
    // Descriptors the parent leaves open across exec (another thread's file, say) and a
    // variable that might hold a secret stay out of the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::setenv("MELLARIN_SANDBOX_TEST_TOKEN", "secret", 1), 0);
    ImportLimits limits;
    limits.threads = 2;
    const std::string said = import("inspect.obj", limits);
    ::close(stray);
    ::unsetenv("MELLARIN_SANDBOX_TEST_TOKEN");
    // CPU time: the whole 20 s wall-clock bound on both threads, and a second.
    EXPECT_TRUE(contains(said, "fds 0 1 2 3; variables 0; core 0; cpu 41")) << said;
}

TEST_F(ImportSandbox, HostileCodeInTheChildIsStoppedLayerByLayer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const std::string connect = "connect-" + std::to_string(ntohs(at.sin_port));
    std::ofstream(folder_ + "/benign.mtl") << "newmtl red\nKd 1 0 0\n";

    // When the filter kills an attempt rather than refusing it: sanitizer builds refuse what
    // their reports may do (see kSanitized), and open files for writing where Landlock holds.
    enum Kill { kNever, kAlways, kUnsanitized, kUnsanitizedOrWithoutLandlock };
    struct Attack {
        std::string name;
        unsigned stopped_by;  // the layers that each stop it alone
        Kill kill;
        std::string leaves;  // a file it would leave behind
    } attacks[] = {
        {"read-outside", kSandboxLandlock, kNever, ""},  // the filter allows reading
        {"write-inside", kSandboxLandlock | kSandboxSeccomp, kUnsanitizedOrWithoutLandlock,
         folder_ + "/written.txt"},
        {"write-outside", kSandboxLandlock | kSandboxSeccomp, kUnsanitizedOrWithoutLandlock,
         root_ + "/written.txt"},
        {connect, kSandboxNetworkNamespace | kSandboxSeccomp, kAlways, ""},
        {"exec", kSandboxLandlock | kSandboxSeccomp, kUnsanitized, root_ + "/executed.txt"},
        {"ptrace", kSandboxLandlock | kSandboxSeccomp, kUnsanitized, ""},
        // Landlock refuses it too where the kernel scopes signals (a version the test cannot
        // tell), so only the filter is counted on.
        {"signal", kSandboxSeccomp, kAlways, ""},
    };
    // The whole sandbox; without Landlock (the filter then refuses openat2, and references
    // are opened by the walk of openat calls); without the filter (what Landlock and the
    // namespaces hold on their own); the namespaces alone.
    const struct {
        std::string name;
        unsigned skipped;
    } variants[] = {{"", 0},
                    {"+no-landlock", kSandboxLandlock},
                    {"+no-seccomp", kSandboxSeccomp},
                    {"+no-seccomp+no-landlock", kSandboxSeccomp | kSandboxLandlock}};
    for (const auto& v : variants) {
        const std::string& variant = v.name;
        SCOPED_TRACE("variant '" + variant + "'");
        const unsigned active = layers(variant);
        const std::string missing = sandboxLayerNames(kSandboxAllLayers & ~active & ~v.skipped);
        std::cout << "[ sandbox  ] " << (variant.empty() ? "full" : variant)
                  << ": in place: " << sandboxLayerNames(active)
                  << "; missing: " << (missing.empty() ? "none" : missing) << "\n";
        if (variant.empty()) {
            // No-new-privileges and the limits hold on every Linux this runs on.
            EXPECT_TRUE(active & kSandboxNoNewPrivileges);
            EXPECT_TRUE(active & kSandboxLimits);
        }
        // Reading the model's own references still works inside.
        ImportedMesh mesh;
        ASSERT_EQ(import("benign" + variant + ".obj", {}, &mesh), "");
        ASSERT_EQ(mesh.has_color.size(), 3u);
        EXPECT_EQ(mesh.has_color[0], 1);
        EXPECT_FLOAT_EQ(mesh.colors[0], 1.0f);
        // What is missing, and only that, is named for --stats.
        EXPECT_EQ(mesh.sandbox_gaps.empty(), (active | v.skipped) == kSandboxAllLayers)
            << mesh.sandbox_gaps;

        for (const Attack& a : attacks) {
            if ((active & a.stopped_by) == 0) {
                std::cout << "[ sandbox  ] " << a.name << " left unchecked: what stops it ("
                          << sandboxLayerNames(a.stopped_by) << ") is not in place\n";
                continue;
            }
            const std::string said = import(a.name + variant + ".obj");
            SCOPED_TRACE(a.name + ": " + said);
            EXPECT_FALSE(contains(said, "ESCAPED"));
            const bool kills =
                a.kill != kNever &&
                (a.kill == kAlways || !kSanitized ||
                 (a.kill == kUnsanitizedOrWithoutLandlock && (active & kSandboxLandlock) == 0));
            if ((active & kSandboxSeccomp) && kills) {
                EXPECT_TRUE(contains(said, "stopped by its sandbox"));
            } else {
                EXPECT_TRUE(contains(said, "blocked: "));
            }
            if (!a.leaves.empty()) {
                EXPECT_FALSE(exists(a.leaves));
            }
        }
        EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a child connected";
        EXPECT_EQ(errno, EAGAIN);
    }
    ::close(listener);
}

// The CPU-time limit itself, which the parent's deadline otherwise always beats: the child
// started by hand with one CPU second spins and is ended by the kernel.
TEST_F(ImportSandbox, TheKernelEndsAChildPastItsCpuTime) {
    const char* given = std::getenv("HOSTILE_IMPORT_WORKER");
    const std::string worker = given != nullptr ? given : HOSTILE_IMPORT_WORKER;
    const std::string model = folder_ + "/spin.obj";
    std::ofstream(model) << "v 0 0 0\n";
    int reply[2];
    ASSERT_EQ(::pipe(reply), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::dup2(reply[1], 3) < 0) _exit(70);
        const std::string limits = "1024,1000,1," + std::to_string(::getppid()) + ",1,1";
        ::execl(worker.c_str(), worker.c_str(), kImportWorkerFlag, limits.c_str(), model.c_str(),
                static_cast<char*>(nullptr));
        _exit(71);
    }
    ::close(reply[1]);
    ::close(reply[0]);
    // Many times the second it needs, for a loaded machine; past that the limit is missing.
    int status = 0;
    pid_t ended = 0;
    for (int tenth = 0; tenth < 600 && ended == 0; ++tenth) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) ::usleep(100000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child computed for a minute past its one CPU second";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // SIGXCPU at the soft limit, SIGKILL at the hard one a second later.
    EXPECT_TRUE(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL) << WTERMSIG(status);
}

}  // namespace
}  // namespace mellarin
