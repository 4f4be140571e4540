// Test helper for the Python binding: frames meshes with the program's own framing code, so
// the tests can require mellarin.fit_camera to give the very same cameras.
//
// One case per line on stdin, whitespace-separated tokens:
//
//   VIEW WIDTH HEIGHT FOV P N x1 .. xN I M i1 .. iM
//
// VIEW is "name:TEXT" (looked up in the program's table of named views) or "angles:AZ,EL".
// FOV, AZ and EL are doubles and the positions x are floats, each written as the hex digits of
// its bits, so no value is changed by a decimal round trip; the indices are decimal. "I -"
// passes no index array. For each case one line goes to stdout:
//
//   eye X Y Z target X Y Z up X Y Z     (16 hex digits of each double's bits)
//   unknown-view                        (the name is not in the table)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "meshprep/framing.h"

namespace {

bool fail(const std::string& line, const char* why) {
    std::cerr << "framing_probe: " << why << " in: " << line << "\n";
    return false;
}

bool parseBits(const std::string& hex, uint64_t* out) {
    if (hex.empty() || hex.size() > 16) return false;
    char* end = nullptr;
    *out = std::strtoull(hex.c_str(), &end, 16);
    return *end == '\0';
}

bool parseDouble(const std::string& hex, double* out) {
    uint64_t bits;
    if (!parseBits(hex, &bits)) return false;
    std::memcpy(out, &bits, sizeof *out);
    return true;
}

bool parseFloat(const std::string& hex, float* out) {
    uint64_t bits;
    if (!parseBits(hex, &bits) || bits > UINT32_MAX) return false;
    const auto narrow = static_cast<uint32_t>(bits);
    std::memcpy(out, &narrow, sizeof *out);
    return true;
}

void printDoubles(const char* label, const double* values, size_t count) {
    std::printf("%s", label);
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        std::printf(" %016" PRIx64, bits);
    }
}

// Frames one case; false (with a message) when the line is malformed.
bool frameLine(const std::string& line) {
    std::istringstream in(line);
    std::string view_text, fov_text, tag;
    int width = 0, height = 0;
    if (!(in >> view_text >> width >> height >> fov_text)) return fail(line, "short header");

    mellarin::ViewAngles view;
    bool known = true;
    if (view_text.rfind("name:", 0) == 0) {
        known = mellarin::viewAnglesFromName(view_text.substr(5), &view);
    } else if (view_text.rfind("angles:", 0) == 0) {
        const std::string angles = view_text.substr(7);
        const size_t comma = angles.find(',');
        if (comma == std::string::npos ||
            !parseDouble(angles.substr(0, comma), &view.azimuth_deg) ||
            !parseDouble(angles.substr(comma + 1), &view.elevation_deg)) {
            return fail(line, "bad angles");
        }
    } else {
        return fail(line, "bad view");
    }
    double fov = 0.0;
    if (!parseDouble(fov_text, &fov)) return fail(line, "bad fov");

    size_t position_count = 0;
    if (!(in >> tag >> position_count) || tag != "P") return fail(line, "no positions");
    std::vector<float> positions(position_count);
    for (float& p : positions) {
        std::string hex;
        if (!(in >> hex) || !parseFloat(hex, &p)) return fail(line, "bad position");
    }
    std::string index_count_text;
    if (!(in >> tag >> index_count_text) || tag != "I") return fail(line, "no indices");
    const bool has_indices = index_count_text != "-";
    std::vector<uint32_t> indices;
    if (has_indices) {
        indices.resize(std::stoul(index_count_text));
        for (uint32_t& i : indices) {
            if (!(in >> i)) return fail(line, "bad index");
        }
    }

    if (!known) {
        std::printf("unknown-view\n");
        return true;
    }
    const mellarin::FramedCamera camera = mellarin::frameCamera(
        positions.data(), positions.size(), has_indices ? indices.data() : nullptr, indices.size(),
        view, width, height, fov);
    printDoubles("eye", camera.eye, 3);
    printDoubles(" target", camera.target, 3);
    printDoubles(" up", camera.up, 3);
    std::printf("\n");
    return true;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        if (!frameLine(line)) return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
