#include "mellarin-render/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace mellarin {
namespace {

std::string readAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    return text;
}

TEST(Batch, AFailureIsReportedAndTheOthersGoOn) {
    std::vector<BatchItem> items;
    for (int i = 0; i < 9; ++i) items.push_back({"in" + std::to_string(i), "out"});
    std::atomic<int> calls{0};
    const BatchWork work = [&](const BatchItem& item, std::string* line, std::string* error) {
        ++calls;
        if (item.input == "in4") {
            *error = "broken on purpose";
            return false;
        }
        *line = "done " + item.input;
        return true;
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const BatchSummary summary = runBatch(items, 3, false, work, out, err);
    EXPECT_EQ(calls.load(), 9);
    EXPECT_EQ(summary.rendered, 8u);
    EXPECT_EQ(summary.failed, 1u);
    const std::string printed = readAll(out);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(printed.find("done in" + std::to_string(i)) != std::string::npos, i != 4);
    }
    EXPECT_EQ(readAll(err), "mellarin-render: in4: broken on purpose\n");
    EXPECT_EQ(formatSummary(summary).rfind("8 of 9 files rendered, 1 failed", 0), 0u);
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
}  // namespace mellarin
