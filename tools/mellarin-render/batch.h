// Many files on several threads, with a progress bar on a terminal. One render runs per
// thread (the library is reentrant); a failed file is reported and the others go on.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mellarin {

struct BatchItem {
    std::string input;
    std::string output;
};

struct BatchSummary {
    size_t rendered = 0;
    size_t failed = 0;
    double seconds = 0.0;
};

// Renders one item; returns false with a one-line reason. On success *line, when not empty,
// is printed on out (the --stats line).
using BatchWork = std::function<bool(const BatchItem& item, std::string* line, std::string* error)>;

// Runs work over items on min(jobs, items) threads. Errors go to err as
// "mellarin-render: INPUT: reason", lines to out; with progress, a bar on err is redrawn
// after every file and erased at the end.
BatchSummary runBatch(const std::vector<BatchItem>& items, int jobs, bool progress,
                      const BatchWork& work, std::FILE* out, std::FILE* err);

// "3 of 4 files rendered, 1 failed, 2.1 s"
std::string formatSummary(const BatchSummary& summary);

}  // namespace mellarin
