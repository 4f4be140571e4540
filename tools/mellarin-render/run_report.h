// The --report file: one JSON object per input and line, written as each file ends, so that
// a run stopped by a crash or a kill still leaves a true account of what it did.
#pragma once

#include <cstdint>
#include <string>

namespace mellarin {

struct ReportEntry {
    std::string input, output;
    const char* status = "ok";  // "ok", "failed" or "skipped"
    std::string error;          // the reason, as printed on stderr; empty unless failed
    uint64_t triangles = 0;     // rendered; 0 unless ok
    double milliseconds = 0.0;  // from the file's start to its end
};

// {"input":"a/b.stl","output":"out/a_b.stl.png","status":"ok","error":"","triangles":12,
// "milliseconds":35}. Names are JSON strings of the name's bytes: valid UTF-8 as it is, every
// other byte b as the lone surrogate \udcXX of b (Python's surrogateescape, so that
// os.fsencode() of the decoded string gives the bytes back).
std::string formatReportLine(const ReportEntry& entry);

// {"input":"a/b.stl","output":"out/a_b.stl.png"}: where a batch would write a picture, with
// names encoded as above (--format names).
std::string formatNameLine(const std::string& input, const std::string& output);

class RunReport {
  public:
    RunReport() = default;
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Creates or empties the file at path; false with a reason when it cannot.
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    // Appends one line with a single write, so that a kill leaves whole lines only.
    bool write(const ReportEntry& entry, std::string* error);

  private:
    int fd_ = -1;
};

}  // namespace mellarin
