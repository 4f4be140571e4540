/*
 * Turns what happened to each file into one line of JSON and puts it in the report without
 * buffering. RunReport::write formats an entry with formatReportLine, whose strings go through
 * appendJsonString, which asks utf8Length at each step whether the bytes can stand as they are.
 * formatNameLine shares that encoding but writes to no file. open must have succeeded before write
 * is called.
 */
#include "mellarin-render/run_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mellarin {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there (overlong
// forms, surrogates and values past U+10FFFF are not valid).
size_t utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t value = 0;
    // ASCII stands alone. The caller must pass an i inside text, as the lead byte is read
    // unchecked.
    if (lead < 0x80) return 1;
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms; leads above 0xf4
    // would pass U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0u) != 0x80u) return 0;
        // Each following byte adds six bits: c3 a9 gives 0x03, then 0x03 << 6 | 0x29 = 0xe9.
        value = (value << 6) | (byte(i + k) & 0x3fu);
    }
    // Indexed by length, 2 to 4 here. e0 80 80 decodes to 0, below 0x800, and is refused as
    // overlong.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return 0;
    }
    return length;
}

void appendJsonString(std::string* out, const std::string& text) {
    *out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const size_t length = utf8Length(text, i);
        char escape[8];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", ch);
            *out += escape;
            ++i;
            continue;
        }
        if (ch == '"' || ch == '\\') {
            *out += '\\';
            *out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            *out += escape;
        } else {
            out->append(text, i, length);
        }
        i += length;
    }
    *out += '"';
}

}  // namespace

// No line end is added, unlike formatReportLine.
std::string formatNameLine(const std::string& input, const std::string& output) {
    std::string line = "{\"input\":";
    appendJsonString(&line, input);
    line += ",\"output\":";
    appendJsonString(&line, output);
    return line + "}";
}

std::string formatReportLine(const ReportEntry& e) {
    std::string line = "{\"input\":";
    appendJsonString(&line, e.input);
    line += ",\"output\":";
    appendJsonString(&line, e.output);
    line += ",\"status\":";
    appendJsonString(&line, e.status);
    line += ",\"error\":";
    appendJsonString(&line, e.error);
    // A NaN or an infinity would print as a word that JSON does not allow; these and negative
    // times become 0.
    const double ms = std::isfinite(e.milliseconds) && e.milliseconds > 0 ? e.milliseconds : 0.0;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ",\"triangles\":%llu,\"milliseconds\":%.0f}\n",
                  static_cast<unsigned long long>(e.triangles), ms);
    return line + numbers;
}

RunReport::~RunReport() {
    if (fd_ >= 0) ::close(fd_);
}

bool RunReport::open(const std::string& path, std::string* error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool RunReport::write(const ReportEntry& entry, std::string* error) {
    const std::string line = formatReportLine(entry);
    size_t done = 0;
    // A write may take only part of the line; the loop goes on from there.
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure, as retrying it could loop forever.
        if (n <= 0) {
            *error = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace mellarin
