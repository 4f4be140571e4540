/*
 * Turns the text of single option values into numbers, sizes, colours, vectors and camera angles,
 * refusing whatever does not match as a whole. Comma lists of numbers are split first and each
 * part goes through parseNumber, so its strict idea of a number holds for colours, vectors and
 * view angles alike. Failures leave through fail, which stores the message when the caller wants
 * one and returns false. Outputs count only when the result is true, since some parsers have
 * written part of them by the time they fail.
 */
#include "mellarin-render/option_values.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace mellarin {
namespace {

bool fail(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
}

// Gives one part more than there are commas, empty ones included: "1,,2" becomes "1", "" and "2",
// and the empty part is then refused by parseNumber.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last part comma is npos, and npos - start is still at least the length left, so
        // substr takes the rest of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

bool parseNumbers(const std::string& text, size_t count, double* out) {
    const std::vector<std::string> parts = splitCommas(text);
    if (parts.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!parseNumber(parts[i], &out[i], nullptr)) return false;
    }
    return true;
}

bool parseDimension(const std::string& text, int* out) {
    // INT_MAX has ten digits, so longer text is refused before the sum could overflow; leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    long long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    if (value < 1 || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

bool parseNumber(const std::string& text, double* out, std::string* reason) {
    // strtod alone would take leading blanks, hex floats, "inf" and "nan".
    const bool plain =
        !text.empty() && text.find_first_not_of("+-.0123456789eE") == std::string::npos;
    if (!plain) return fail(reason, "'" + text + "' is not a number");
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // fail a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end check refuses text that is a number only at its start, such as "1e" or "1-2";
    // "1e999" is caught by ERANGE.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return fail(reason, "'" + text + "' is not a number");
    }
    *out = value;
    return true;
}

bool parseImageSize(const std::string& text, int* width, int* height, std::string* reason) {
    const std::string why = "'" + text + "' is not a size (use N or WxH, from 1 up)";
    // Splits at the first x only: "8x6x2" leaves "6x2" as the height, which parseDimension
    // refuses.
    const size_t x = text.find_first_of("xX");
    int w = 0, h = 0;
    if (x == std::string::npos) {
        if (!parseDimension(text, &w)) return fail(reason, why);
        h = w;
    } else if (!parseDimension(text.substr(0, x), &w) || !parseDimension(text.substr(x + 1), &h)) {
        return fail(reason, why);
    }
    *width = w;
    *height = h;
    return true;
}

bool parseColor(const std::string& text, Vec3d* out, std::string* reason) {
    const std::string why = "'" + text + "' is not a colour (use R,G,B in 0..1 or #rrggbb)";
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7) return fail(reason, why);
        for (int c = 0; c < 3; ++c) {
            // In #ff8000 green (c = 1) reads characters 3 and 4, '8' and '0', giving 128 / 255,
            // about 0.502.
            const int hi = hexDigit(text[size_t(1 + 2 * c)]);
            const int lo = hexDigit(text[size_t(2 + 2 * c)]);
            if (hi < 0 || lo < 0) return fail(reason, why);
            (*out)[size_t(c)] = double(hi * 16 + lo) / 255.0;
        }
        return true;
    }
    double rgb[3];
    if (!parseNumbers(text, 3, rgb)) return fail(reason, why);
    for (double v : rgb) {
        if (v < 0.0 || v > 1.0) return fail(reason, why);
    }
    *out = {rgb[0], rgb[1], rgb[2]};
    return true;
}

bool parseVector(const std::string& text, Vec3d* out, std::string* reason) {
    double v[3];
    if (!parseNumbers(text, 3, v)) {
        return fail(reason, "'" + text + "' is not a vector (use X,Y,Z)");
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

bool parseView(const std::string& text, ViewAngles* out, std::string* reason) {
    // Names are tried first, so only text that is no known name has to be two numbers. The azimuth
    // may be any finite number.
    if (viewAnglesFromName(text, out)) return true;
    double v[2];
    if (!parseNumbers(text, 2, v)) {
        return fail(reason, "'" + text +
                                "' is not a view (use iso, front, back, left, right, top, "
                                "bottom or AZ,EL in degrees)");
    }
    if (v[1] < -90.0 || v[1] > 90.0) {
        return fail(reason, "'" + text + "': the elevation must lie in -90..90 degrees");
    }
    out->azimuth_deg = v[0];
    out->elevation_deg = v[1];
    return true;
}

bool parseViewList(const std::string& text, std::vector<ViewAngles>* out, std::string* reason) {
    out->clear();
    size_t start = 0;
    // The <= lets a trailing comma produce one last empty name to look up. After the final name
    // start is size + 1, which ends the loop.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = text.substr(start, comma - start);
        ViewAngles view;
        if (!viewAnglesFromName(name, &view)) {
            return fail(reason, "'" + name +
                                    "' is not a named view (use iso, front, back, left, right, "
                                    "top or bottom, separated by commas)");
        }
        out->push_back(view);
        if (out->size() > kMaxGridViews) {
            return fail(reason, "at most " + std::to_string(kMaxGridViews) + " views");
        }
        start = comma + 1;
    }
    return true;
}

}  // namespace mellarin
