/*
 * Checks runInChild, which runs a piece of render work in a child process under a FileTurn and
 * brings back its outcome or an error. Each test makes a turn with turnOf, hands over a callable
 * as the work and looks at what comes back. The work succeeds, reports a failure, kills itself,
 * throws or loops forever, and noChildLeft then confirms that no child was left behind.
 */
#include "mellarin-render/render_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace mellarin {
namespace {

using Clock = std::chrono::steady_clock;

// The limit goes in twice, as a point on the steady clock and as plain seconds. The cast turns
// fractional seconds into the clock's own ticks, which they do not convert to by themselves.
FileTurn turnOf(double seconds) {
    return FileTurn(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds)),
                    seconds);
}

// No child of this process is left, running or unreaped.
bool noChildLeft() {
    // waitpid gives 0 while a child still runs and a process id for one that ended unreaped; only
    // -1 with ECHILD means there is none.
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(RenderChild, ThePictureAndCountsComeBack) {
    FileTurn turn = turnOf(60);
    const auto work = [](RenderOutcome* outcome, std::string*) {
        outcome->image.width = 300;
        outcome->image.height = 200;
        outcome->image.has_alpha = true;
        outcome->image.rgba.resize(300 * 200 * 4);
        // i * 7 alone repeats every 256 bytes. Adding i / 4096 makes byte 0 a 0 and byte 4096 a 1,
        // so a block that is lost or out of place shows up in the comparison.
        for (size_t i = 0; i < outcome->image.rgba.size(); ++i) {
            outcome->image.rgba[i] = uint8_t(i * 7 + i / 4096);
        }
        outcome->triangles = 12;
        outcome->vertices = 8;
        outcome->render_width = 600;
        outcome->stats.hit_pixels = 1234;
        return true;
    };
    RenderOutcome here, there;
    std::string error;
    work(&here, &error);
    ASSERT_TRUE(runInChild(turn, work, nullptr, &there, &error)) << error;
    EXPECT_EQ(there.image.rgba, here.image.rgba);
    EXPECT_EQ(there.image.width, 300);
    EXPECT_TRUE(there.image.has_alpha);
    EXPECT_EQ(there.triangles, 12u);
    EXPECT_EQ(there.vertices, 8u);
    EXPECT_EQ(there.render_width, 600);
    EXPECT_EQ(there.stats.hit_pixels, 1234);
    EXPECT_TRUE(noChildLeft());
}

TEST(RenderChild, FailuresAndCrashesAreTheFilesOwn) {
    struct Case {
        const char* what;
        std::function<bool(RenderOutcome*, std::string*)> work;
        std::string error;
    } cases[] = {
        {"a failure",
         [](RenderOutcome*, std::string* why) {
             *why = "nothing to show";
             return false;
         },
         "nothing to show"},
        // SIGKILL rather than a fault, which a sanitizer would turn into an exit status.
        {"a crash",
         [](RenderOutcome*, std::string*) -> bool {
             ::kill(::getpid(), SIGKILL);
             return true;
         },
         "the render crashed (signal 9: "},
        {"a throw",
         [](RenderOutcome*, std::string*) -> bool { throw std::runtime_error("broken"); },
         "internal error: broken"},
    };
    for (const Case& c : cases) {
        FileTurn turn = turnOf(60);
        RenderOutcome outcome;
        std::string error;
        EXPECT_FALSE(runInChild(turn, c.work, nullptr, &outcome, &error)) << c.what;
        // Only the start is compared, since the text after "signal 9: " is left open here.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    }
    EXPECT_TRUE(noChildLeft());
}

// Work that never ends is killed at the deadline, or as soon as the batch gives the file up.
TEST(RenderChild, ARunawayEndsAtItsDeadlineOrGiveUp) {
    const auto forever = [](RenderOutcome*, std::string*) {
        // The volatile counter keeps the loop real: C++ lets a compiler assume that a loop without
        // side effects ends.
        for (volatile uint64_t i = 0;; i = i + 1) {
        }
        return true;
    };
    {
        FileTurn turn = turnOf(0.3);
        RenderOutcome outcome;
        std::string error;
        const auto start = Clock::now();
        EXPECT_FALSE(runInChild(turn, forever, nullptr, &outcome, &error));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
        EXPECT_EQ(error, turn.deadlineMessage());
        EXPECT_TRUE(noChildLeft());
    }
    {
        // The deadline is ten minutes off, so it is giveUp from the other thread that must end the
        // work within the 5 seconds allowed below.
        FileTurn turn = turnOf(600);
        std::thread batch([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            turn.giveUp();
        });
        RenderOutcome outcome;
        std::string error;
        const auto start = Clock::now();
        EXPECT_FALSE(runInChild(turn, forever, nullptr, &outcome, &error));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
        // The thread uses turn by reference, so it is joined before turn goes out of scope; a
        // std::thread destroyed unjoined would also end the program.
        batch.join();
        EXPECT_TRUE(noChildLeft());
    }
}

}  // namespace
}  // namespace mellarin
