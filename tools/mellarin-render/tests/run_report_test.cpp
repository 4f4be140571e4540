/*
 * Checks the report of a run, which holds one JSON object on a line for each entry. The first two
 * tests format single entries with formatReportLine and compare the bytes; the last writes two
 * entries through a RunReport and reads the file back. That test builds its expected text with
 * formatReportLine too, so the format itself is pinned only by the first two.
 */
#include "mellarin-render/run_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace mellarin {
namespace {

TEST(RunReport, OneJsonObjectPerLine) {
    ReportEntry ok;
    ok.input = "models/a.stl";
    ok.output = "out/a.stl.png";
    ok.triangles = 12;
    ok.milliseconds = 35.4;
    EXPECT_EQ(formatReportLine(ok),
              "{\"input\":\"models/a.stl\",\"output\":\"out/a.stl.png\",\"status\":\"ok\","
              "\"error\":\"\",\"triangles\":12,\"milliseconds\":35}\n");
    // Output and triangles are left unset and still appear, as an empty string and 0, so a failed
    // line has the same keys as a good one.
    ReportEntry failed;
    failed.input = "b.obj";
    failed.status = "failed";
    failed.error = "the file holds no triangles";
    failed.milliseconds = -1.0;  // a clock step never gives a negative time
    EXPECT_EQ(formatReportLine(failed),
              "{\"input\":\"b.obj\",\"output\":\"\",\"status\":\"failed\","
              "\"error\":\"the file holds no triangles\",\"triangles\":0,\"milliseconds\":0}\n");
}

// Names are bytes: quotes, control characters and UTF-8 are escaped or kept as JSON wants,
// and a byte that is no UTF-8 becomes the lone surrogate that surrogateescape decodes back.
TEST(RunReport, NamesKeepEveryByte) {
    struct Case {
        std::string name, json;
    } cases[] = {
        {"say \"hi\"\\.stl", "\"say \\\"hi\\\"\\\\.stl\""},
        {"line\nbreak\x7f.stl", "\"line\\u000abreak\\u007f.stl\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82.obj",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82.obj\""},
        {"latin1 \xe9.obj", "\"latin1 \\udce9.obj\""},
        {"overlong \xc0\xaf", "\"overlong \\udcc0\\udcaf\""},
        {"surrogate \xed\xa0\x80", "\"surrogate \\udced\\udca0\\udc80\""},
        {"cut \xe2\x82", "\"cut \\udce2\\udc82\""},
    };
    for (const Case& c : cases) {
        ReportEntry e;
        e.input = c.name;
        const std::string line = formatReportLine(e);
        const std::string want = "{\"input\":" + c.json + ",";
        EXPECT_EQ(line.substr(0, want.size()), want) << c.name;
    }
}

TEST(RunReport, LinesAreAppendedToAFreshFile) {
    // The process id keeps test runs side by side from sharing one file.
    const std::string path =
        ::testing::TempDir() + "run_report_test-" + std::to_string(getpid()) + ".jsonl";
    { std::ofstream(path) << "an older report\n"; }
    RunReport report;
    std::string error;
    ASSERT_TRUE(report.open(path, &error)) << error;
    ReportEntry e;
    e.input = "x.stl";
    ASSERT_TRUE(report.write(e, &error)) << error;
    e.input = "y.stl";
    ASSERT_TRUE(report.write(e, &error)) << error;
    // The report is still open here, so a line must have reached the file by the time write
    // returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), formatReportLine({"x.stl", "", "ok", "", 0, 0}) +
                              formatReportLine({"y.stl", "", "ok", "", 0, 0}));
    std::remove(path.c_str());
    RunReport nowhere;
    EXPECT_FALSE(nowhere.open("/nonexistent-folder/report.jsonl", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mellarin
