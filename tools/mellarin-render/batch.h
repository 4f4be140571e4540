// Many files on several threads, with a progress bar on a terminal. One render runs per
// thread (the library is reentrant); a failed file is reported and the others go on. Each file
// may have a deadline: a file still running at its deadline is reported as failed at once and
// its picture is never written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mellarin-render/file_turn.h"

namespace mellarin {

struct BatchItem {
    std::string input;
    std::string output;
};

struct BatchSummary {
    size_t rendered = 0;
    size_t failed = 0;
    size_t skipped = 0;       // pictures already up to date (--skip-existing)
    size_t not_finished = 0;  // left out or cut short by a stop
    double seconds = 0.0;
    int jobs = 0;  // files the run could work on at once
    // Files given up at their deadline whose thread is still inside the render: the process
    // must end without waiting for them (and without running destructors they may still use).
    size_t abandoned = 0;
    std::string output_error;  // why printing to out failed; the batch stopped there
    std::string report_error;  // why writing the report failed; the batch stopped there
};

// What the work on one item found.
struct FileResult {
    std::string line;  // printed on out when not empty (the --stats line)
    // What the picture misses, each printed on err as "mellarin-render: INPUT: warning: text"
    // when the file is rendered.
    std::vector<std::string> warnings;
    std::string error;       // the one-line reason of a failure
    bool skipped = false;    // nothing to do: counted apart, not as rendered
    uint64_t triangles = 0;  // rendered, for the report
};

// Renders one item; returns false with result->error set.
using BatchWork = std::function<bool(const BatchItem& item, FileTurn& turn, FileResult* result)>;

class RunReport;

struct BatchOptions {
    int jobs = 1;
    bool progress = false;             // redraw a bar on err after every file
    double file_deadline_seconds = 0;  // 0: none
    // The memory the files at once may take together, in MiB (0: no bound), and what one file
    // is expected to take, asked of each as it is about to start. A file starts when its share
    // fits beside those running, or when none runs.
    uint64_t memory_budget_mb = 0;
    std::function<uint64_t(const BatchItem&)> file_memory_mb;
    RunReport* report = nullptr;  // a line per file as it ends, when given
};

class BatchRun {
  public:
    BatchRun(std::vector<BatchItem> items, BatchOptions options, BatchWork work, std::FILE* out,
             std::FILE* err);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Runs work over the items on min(jobs, items) threads. Errors go to err as
    // "mellarin-render: INPUT: reason" (names and reasons escaped to stay on one line), lines
    // to out. A file given up at its deadline hands its place to a new thread at once, so the
    // files after it do not wait for its work to notice. Call once.
    BatchSummary run();

    // For a stop from another thread: no further file starts, the bar is erased, and the
    // counts so far are returned. Printing stays locked afterwards: the process is to exit.
    // A thread stuck while printing (into a pipe nobody reads) does not hold the stop up for
    // long: then the bar stays and the counts are taken without the lock.
    BatchSummary stopAndSummarize();

  private:
    struct Slot;
    void startSlot();
    void worker(Slot* slot);
    void report(const Slot& slot, bool ok, const FileResult& result);
    void watch();
    BatchSummary countsSoFar() const;

    std::vector<BatchItem> items_;
    BatchOptions options_;
    BatchWork work_;
    std::FILE* out_;
    std::FILE* err_;
    SteadyTime start_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;  // guards the counts, the slots, the memory and printing
    std::condition_variable changed_;
    // Atomic, so that a stop may read them when printing is blocked (a full pipe).
    std::atomic<size_t> done_{0}, failed_{0}, skipped_{0}, abandoned_{0};
    uint64_t reserved_mb_ = 0;  // taken by the files running
    std::string output_error_, report_error_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

// "3 of 4 files rendered, 1 failed, 2.1 s"; ", 2 skipped" is added when files were skipped,
// ", 5 not finished" after a stop.
std::string formatSummary(const BatchSummary& summary);

}  // namespace mellarin
