#include "meshprep/stop_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace mellarin {
namespace {

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// A stop removes the temporary files still registered, kills the children's process groups and
// refuses new ones. Run in a child process: a stop cannot be taken back.
void stopInTheMiddleOfThings(const std::string& dir) {
    std::string kept, pending;
    const int a = createTempFile(dir, &kept);
    const int b = createTempFile(dir, &pending);
    if (a < 0 || b < 0 || kept == pending) std::_Exit(10);
    if (kept.size() - dir.size() > 12) std::_Exit(11);  // short: a long output name still fits
    const std::string renamed = dir + "/done.png";
    if (::rename(kept.c_str(), renamed.c_str()) != 0) std::_Exit(12);
    forgetTempFile(kept);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        for (;;) ::pause();
    }
    ::setpgid(child, child);
    if (!registerChild(child)) std::_Exit(13);

    cleanUpForStop();
    if (exists(pending) || !exists(renamed)) std::_Exit(14);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) std::_Exit(15);
    std::string late;
    if (createTempFile(dir, &late) != -1 || errno != ECANCELED) std::_Exit(16);
    if (registerChild(::getpid())) std::_Exit(17);
    std::_Exit(0);
}

TEST(StopCleanup, RemovesTemporaryFilesAndEndsChildren) {
    char tmpl[] = "/tmp/mellarin-stop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    EXPECT_EXIT(stopInTheMiddleOfThings(dir), ::testing::ExitedWithCode(0), "");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace mellarin
