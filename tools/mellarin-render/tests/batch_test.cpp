/*
 * Drives BatchRun with small lambdas as the work and checks the summary, the printed text and how
 * often the work ran. Output goes to temporary files that are read back after the run. The lambdas
 * may run on other threads, so they count and wait through atomics. Two tests leave work running
 * past the result they check; their runs are held by statics, and each releases the waiting work
 * and pauses before its locals go away.
 */
#include "mellarin-render/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace mellarin {
namespace {

std::string readAll(std::FILE* f) {
    // The same stream was just written to, and C requires a repositioning call such as this before
    // reading from it.
    std::rewind(f);
    std::string text;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    return text;
}

// Files from tmpfile are deleted when closed, so a test leaves nothing on disk.
struct Streams {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
};

TEST(Batch, AFailureIsReportedAndTheOthersGoOn) {
    std::vector<BatchItem> items;
    for (int i = 0; i < 9; ++i) items.push_back({"in" + std::to_string(i), "out"});
    std::atomic<int> calls{0};
    const BatchWork work = [&](const BatchItem& item, FileTurn&, std::string* line,
                               std::string* error) {
        ++calls;
        if (item.input == "in4") {
            *error = "broken on purpose";
            return false;
        }
        *line = "done " + item.input;
        return true;
    };
    Streams s;
    BatchOptions options;
    options.jobs = 3;
    const BatchSummary summary = BatchRun(items, options, work, s.out, s.err).run();
    EXPECT_EQ(calls.load(), 9);
    EXPECT_EQ(summary.rendered, 8u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.not_finished, 0u);
    const std::string printed = readAll(s.out);
    for (int i = 0; i < 9; ++i) {
        // Only in4 may be missing. The lines are searched for one by one because three jobs can
        // finish in any order.
        EXPECT_EQ(printed.find("done in" + std::to_string(i)) != std::string::npos, i != 4);
    }
    EXPECT_EQ(readAll(s.err), "mellarin-render: in4: broken on purpose\n");
    // rfind from position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the summary open.
    EXPECT_EQ(formatSummary(summary).rfind("8 of 9 files rendered, 1 failed", 0), 0u);
}

TEST(Batch, NamesAndReasonsStayOnOneLine) {
    const std::vector<BatchItem> items = {{"bad\nname.stl", "x.png"}};
    const BatchWork work = [](const BatchItem&, FileTurn&, std::string*, std::string* error) {
        *error = "reader said: line one\nline two\x1b[2J";
        return false;
    };
    Streams s;
    BatchRun(items, BatchOptions(), work, s.out, s.err).run();
    // The name is put in quotes because it needed escaping, unlike in4 in the test above; the
    // reason is escaped without quotes. A terminal would act on the raw escape byte.
    EXPECT_EQ(readAll(s.err),
              "mellarin-render: \"bad\\nname.stl\": reader said: line one\\nline two\\x1b[2J\n");
}

// A file still running at its deadline is reported at once and never written; the batch
// ends without waiting for it.
TEST(Batch, AFileOverItsDeadlineIsGivenUp) {
    const std::vector<BatchItem> items = {{"slow", "a"}, {"quick", "b"}};
    // slow_claimed starts as true, so the final check can pass only once the slow work has really
    // asked and been refused.
    std::atomic<bool> release{false}, slow_claimed{true};
    const BatchWork work = [&](const BatchItem& item, FileTurn& turn, std::string*, std::string*) {
        if (item.input == "slow") {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            slow_claimed = turn.claimOutput();
            return true;
        }
        return turn.claimOutput();
    };
    Streams s;
    BatchOptions options;
    // The second job lets the quick file finish while the slow one is still waiting.
    options.jobs = 2;
    options.file_deadline_seconds = 0.2;
    // Never destroyed (and held by a static, so not a leak either): the given-up work still
    // runs on a thread of its own after run() returns.
    static BatchRun* const run = new BatchRun(items, options, work, s.out, s.err);
    const BatchSummary summary = run->run();
    EXPECT_EQ(summary.rendered, 1u);
    EXPECT_EQ(summary.failed, 1u);
    // An abandoned file is also counted as failed: the two files give 1 rendered and 1 failed,
    // with the abandoned one inside the latter.
    EXPECT_EQ(summary.abandoned, 1u);
    EXPECT_EQ(readAll(s.err),
              "mellarin-render: slow: gave up after the deadline of 0.2 s for one file\n");
    // Set only after run() has returned. Had run() waited for the slow work, the test would never
    // get here.
    release = true;
    // The slow work, once it returns, finds that it may not write its picture.
    for (int i = 0; i < 400 && slow_claimed; ++i) {
        // The wait is bounded at about 400 * 5 ms = 2 s, so a claim that is wrongly granted ends
        // in a failed check and not in a hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(slow_claimed);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past its last look at us
}

TEST(Batch, AStopStartsNothingNewAndCountsWhatIsLeft) {
    std::vector<BatchItem> items;
    for (int i = 0; i < 6; ++i) items.push_back({"in" + std::to_string(i), "out"});
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    const BatchWork work = [&](const BatchItem&, FileTurn&, std::string*, std::string*) {
        ++started;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    };
    Streams s;
    BatchOptions options;
    options.jobs = 2;
    static BatchRun* const run = new BatchRun(items, options, work, s.out, s.err);
    std::thread runner([] { run->run(); });
    while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Both jobs are inside their work by now and cannot leave it while release is false. So no
    // file is done, and the two started and four untouched ones make up the 6 not finished.
    const BatchSummary summary = run->stopAndSummarize();
    EXPECT_EQ(summary.rendered + summary.failed, 0u);
    EXPECT_EQ(summary.not_finished, 6u);
    EXPECT_NE(formatSummary(summary).find(", 6 not finished"), std::string::npos);
    release = true;
    // The run keeps its print lock after a stop, as the process is meant to exit: both stay.
    runner.detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The released jobs have had their chance to take another file; a count above 2 would mean the
    // stop did not hold.
    EXPECT_EQ(started.load(), 2);
}

// A closed output stops the batch as an error.
TEST(Batch, AFailedOutputStopsTheBatch) {
    std::vector<BatchItem> items;
    for (int i = 0; i < 50; ++i) items.push_back({"in" + std::to_string(i), "out"});
    std::atomic<int> calls{0};
    const BatchWork work = [&](const BatchItem&, FileTurn&, std::string* line, std::string*) {
        ++calls;
        *line = "a line";
        return true;
    };
    // On Linux this device opens normally but fails writes with a no-space error, so the first
    // line that reaches it breaks the output.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Streams s;
    const BatchSummary summary = BatchRun(items, BatchOptions(), work, full, s.err).run();
    std::fclose(full);
    EXPECT_FALSE(summary.output_error.empty());
    EXPECT_EQ(calls.load(), 1);
    // The one file whose work ran is not counted here, although its line could not be printed: 50
    // - 1 = 49.
    EXPECT_EQ(summary.not_finished, 49u);
}

}  // namespace
}  // namespace mellarin
