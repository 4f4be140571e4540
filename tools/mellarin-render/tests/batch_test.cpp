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
    const BatchWork work = [&](const BatchItem& item, FileTurn&, FileResult* result) {
        ++calls;
        if (item.input == "in4") {
            result->error = "broken on purpose";
            return false;
        }
        result->line = "done " + item.input;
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
        EXPECT_EQ(printed.find("done in" + std::to_string(i)) != std::string::npos, i != 4);
    }
    EXPECT_EQ(readAll(s.err), "mellarin-render: in4: broken on purpose\n");
    EXPECT_EQ(formatSummary(summary).rfind("8 of 9 files rendered, 1 failed", 0), 0u);
}

TEST(Batch, NamesAndReasonsStayOnOneLine) {
    const std::vector<BatchItem> items = {{"bad\nname.stl", "x.png"}};
    const BatchWork work = [](const BatchItem&, FileTurn&, FileResult* result) {
        result->error = "reader said: line one\nline two\x1b[2J";
        return false;
    };
    Streams s;
    BatchRun(items, BatchOptions(), work, s.out, s.err).run();
    EXPECT_EQ(readAll(s.err),
              "mellarin-render: \"bad\\nname.stl\": reader said: line one\\nline two\\x1b[2J\n");
}

// A file still running at its deadline is reported at once and never written; the batch
// ends without waiting for it.
TEST(Batch, AFileOverItsDeadlineIsGivenUp) {
    const std::vector<BatchItem> items = {{"slow", "a"}, {"quick", "b"}};
    std::atomic<bool> release{false}, slow_claimed{true};
    const BatchWork work = [&](const BatchItem& item, FileTurn& turn, FileResult*) {
        if (item.input == "slow") {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            slow_claimed = turn.claimOutput();
            return true;
        }
        return turn.claimOutput();
    };
    Streams s;
    BatchOptions options;
    options.jobs = 2;
    options.file_deadline_seconds = 0.2;
    // Never destroyed (and held by a static, so not a leak either): the given-up work still
    // runs on a thread of its own after run() returns.
    static BatchRun* const run = new BatchRun(items, options, work, s.out, s.err);
    const BatchSummary summary = run->run();
    EXPECT_EQ(summary.rendered, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.abandoned, 1u);
    EXPECT_EQ(readAll(s.err),
              "mellarin-render: slow: gave up after the deadline of 0.2 s for one file\n");
    release = true;
    // The slow work, once it returns, finds that it may not write its picture.
    for (int i = 0; i < 400 && slow_claimed; ++i) {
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
    const BatchWork work = [&](const BatchItem&, FileTurn&, FileResult*) {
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
    const BatchSummary summary = run->stopAndSummarize();
    EXPECT_EQ(summary.rendered + summary.failed, 0u);
    EXPECT_EQ(summary.not_finished, 6u);
    EXPECT_NE(formatSummary(summary).find(", 6 not finished"), std::string::npos);
    release = true;
    // The run keeps its print lock after a stop, as the process is meant to exit: both stay.
    runner.detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started.load(), 2);
}

// Files start while their expected memory fits beside those running, or alone when it never
// fits; the jobs stay free for the files that fit.
TEST(Batch, FilesStartAsTheirMemoryFits) {
    struct Case {
        std::vector<uint64_t> memory_mb;
        size_t most_at_once;
    } cases[] = {
        {{600, 600, 600, 600}, 1},  // two never fit in 1000
        {{300, 300, 300, 300, 300, 300}, 3},
        {{5000, 100, 100}, 2},                // the big one alone, then both small ones
        {{100, 100, 100, 100, 100, 100}, 4},  // jobs bind
    };
    for (const Case& c : cases) {
        std::vector<BatchItem> items;
        for (uint64_t mb : c.memory_mb) items.push_back({std::to_string(mb), "out"});
        std::atomic<size_t> running{0}, most{0};
        std::atomic<bool> over_budget_alone{true};
        const BatchWork work = [&](const BatchItem& item, FileTurn&, FileResult*) {
            const size_t now = ++running;
            size_t seen = most;
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (item.input == "5000" && running != 1) over_budget_alone = false;
            --running;
            return true;
        };
        Streams s;
        BatchOptions options;
        options.jobs = 4;
        options.memory_budget_mb = 1000;
        options.file_memory_mb = [](const BatchItem& item) { return std::stoull(item.input); };
        const BatchSummary summary = BatchRun(items, options, work, s.out, s.err).run();
        EXPECT_EQ(summary.rendered, c.memory_mb.size());
        EXPECT_EQ(summary.jobs, 4);
        // Sleeps overlap whenever the budget lets them: the most at once is reached, not only
        // bounded, on any machine that runs four threads within 30 ms.
        EXPECT_LE(most.load(), c.most_at_once) << c.memory_mb.size() << " files";
        EXPECT_TRUE(over_budget_alone);
    }
}

// A skipped file counts apart, prints its line and is neither rendered nor failed.
TEST(Batch, SkippedFilesCountApart) {
    const std::vector<BatchItem> items = {{"new", "a"}, {"old", "b"}, {"bad", "c"}};
    const BatchWork work = [](const BatchItem& item, FileTurn&, FileResult* result) {
        if (item.input == "bad") return false;
        result->skipped = item.input == "old";
        result->line = item.input;
        return true;
    };
    Streams s;
    BatchOptions options;
    const BatchSummary summary = BatchRun(items, options, work, s.out, s.err).run();
    EXPECT_EQ(summary.rendered, 1u);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(readAll(s.out), "new\nold\n");
    EXPECT_EQ(formatSummary(summary).find("1 of 2 files rendered, 1 failed, "), 0u);
    EXPECT_NE(formatSummary(summary).find(" s, 1 skipped"), std::string::npos);
}

// What a picture misses is said on err for every rendered file, one escaped line each, whether
// or not it has a --stats line; a failed file has only its failure.
TEST(Batch, WarningsOfRenderedFilesGoToErrOneLineEach) {
    const std::vector<BatchItem> items = {{"a.obj", "out"}, {"b.obj", "out"}, {"c.obj", "out"}};
    const BatchWork work = [](const BatchItem& item, FileTurn&, FileResult* result) {
        result->warnings = {"the texture 'x\ny.png' cannot be read",
                            "refused the reference '../z'"};
        if (item.input == "b.obj") result->line = "b line";
        if (item.input != "c.obj") return true;
        result->error = "broken on purpose";
        return false;
    };
    Streams s;
    const BatchSummary summary = BatchRun(items, BatchOptions(), work, s.out, s.err).run();
    EXPECT_EQ(summary.rendered, 2u);
    EXPECT_EQ(readAll(s.out), "b line\n");
    EXPECT_EQ(readAll(s.err),
              "mellarin-render: a.obj: warning: the texture 'x\\ny.png' cannot be read\n"
              "mellarin-render: a.obj: warning: refused the reference '../z'\n"
              "mellarin-render: b.obj: warning: the texture 'x\\ny.png' cannot be read\n"
              "mellarin-render: b.obj: warning: refused the reference '../z'\n"
              "mellarin-render: c.obj: broken on purpose\n");
}

// A closed output stops the batch as an error.
TEST(Batch, AFailedOutputStopsTheBatch) {
    std::vector<BatchItem> items;
    for (int i = 0; i < 50; ++i) items.push_back({"in" + std::to_string(i), "out"});
    std::atomic<int> calls{0};
    const BatchWork work = [&](const BatchItem&, FileTurn&, FileResult* result) {
        ++calls;
        result->line = "a line";
        return true;
    };
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Streams s;
    const BatchSummary summary = BatchRun(items, BatchOptions(), work, full, s.err).run();
    std::fclose(full);
    EXPECT_FALSE(summary.output_error.empty());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(summary.not_finished, 49u);
}

}  // namespace
}  // namespace mellarin
