#include "meshprep/header_count_check.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "meshprep/saturating_count.h"

namespace mellarin {
namespace {

using saturating::add;
using saturating::multiply;

// A header longer than this is not one (real ones are a few lines, with comments).
constexpr size_t kMaxHeaderBytes = size_t(1) << 20;

// Real files are sometimes cut short by a few elements, and their readers take what is there;
// counts that need more than twice the bytes the file has (plus a little, for the smallest
// files) are no cut but a claim, and what the reader would allocate for them is not in the file.
bool beyondACut(uint64_t need, uint64_t held) {
    return need > add(multiply(held, 2), 4096);
}

bool refuse(std::string* why, const char* format, const std::string& element, uint64_t count,
            uint64_t need, uint64_t held) {
    *why = std::string("the ") + format + " header claims " + std::to_string(count) + " " +
           element + " elements, which need at least " + std::to_string(need) +
           " bytes, but the file has " + std::to_string(held) + " after its header";
    return false;
}

// The size of a PLY scalar type, 0 when unknown.
uint64_t plyTypeBytes(const std::string& type) {
    static const std::pair<const char*, uint64_t> kTypes[] = {
        {"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},  {"short", 2}, {"ushort", 2},
        {"int16", 2}, {"uint16", 2},  {"int", 4},    {"uint", 4},   {"int32", 4}, {"uint32", 4},
        {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& [name, bytes] : kTypes) {
        if (type == name) return bytes;
    }
    return 0;
}

bool checkPly(const char* bytes, size_t size, std::string* why) {
    const size_t limit = size < kMaxHeaderBytes ? size : kMaxHeaderBytes;
    const std::string head(bytes, limit);
    size_t end = head.find("end_header");
    if (end == std::string::npos) return true;
    end = head.find('\n', end);
    if (end == std::string::npos) return true;
    std::istringstream lines(head.substr(0, end));
    struct Element {
        std::string name;
        uint64_t count;
        uint64_t binary_bytes = 0, values = 0;
    };
    std::vector<Element> elements;
    bool binary = false;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "format") {
            std::string format;
            words >> format;
            binary = format.rfind("binary", 0) == 0;
        } else if (word == "element") {
            Element e;
            uint64_t count = 0;
            if (!(words >> e.name >> count)) return true;
            e.count = count;
            elements.push_back(e);
        } else if (word == "property" && !elements.empty()) {
            std::string type;
            words >> type;
            Element& e = elements.back();
            // A list's count field; its items may be none.
            if (type == "list") words >> type;
            const uint64_t bytes_each = plyTypeBytes(type);
            if (bytes_each == 0) return true;  // a type the reader judges
            e.binary_bytes += bytes_each;
            e.values += 1;
        }
    }
    const uint64_t held = size - (end + 1);
    uint64_t need = 0;
    for (const Element& e : elements) {
        const uint64_t each = binary ? e.binary_bytes : 2 * e.values;
        need = add(need, multiply(e.count, each));
        if (beyondACut(need, held)) return refuse(why, "PLY", e.name, e.count, need, held);
    }
    return true;
}

bool startsLikeOff(const char* bytes, size_t size) {
    size_t at = 0;
    while (at < size && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    size_t end = at;
    while (end < size && end - at < 16 && std::isalnum(static_cast<unsigned char>(bytes[end]))) {
        ++end;
    }
    return end - at >= 3 && std::memcmp(bytes + end - 3, "OFF", 3) == 0;
}

bool checkOff(const char* bytes, size_t size, std::string* why) {
    if (!startsLikeOff(bytes, size)) return true;
    const size_t limit = size < kMaxHeaderBytes ? size : kMaxHeaderBytes;
    std::istringstream text(std::string(bytes, limit));
    std::string first;
    if (!(text >> first)) return true;
    // The keyword, maybe with its prefixes (COFF, NOFF, STOFF, ...); binary OFF is left alone.
    if (first.size() < 3 || first.compare(first.size() - 3, 3, "OFF") != 0) return true;
    std::string rest_of_line;
    std::getline(text, rest_of_line);
    if (rest_of_line.find("BINARY") != std::string::npos) return true;
    // The counts, past comment lines.
    std::string line;
    uint64_t vertices = 0, faces = 0;
    for (;;) {
        if (!std::getline(text, line)) return true;
        const size_t at = line.find_first_not_of(" \t\r");
        if (at == std::string::npos || line[at] == '#') continue;
        std::istringstream counts(line);
        if (!(counts >> vertices >> faces)) return true;
        break;
    }
    const std::streamoff offset = text.tellg();
    if (offset < 0) return true;
    const uint64_t held = size - uint64_t(offset);
    // A vertex is three values, a face at least its corner count.
    const uint64_t need_vertices = multiply(vertices, 6);
    if (beyondACut(need_vertices, held)) {
        return refuse(why, "OFF", "vertex", vertices, need_vertices, held);
    }
    const uint64_t need = add(need_vertices, multiply(faces, 2));
    if (beyondACut(need, held)) return refuse(why, "OFF", "face", faces, need, held);
    return true;
}

}  // namespace

bool checkHeaderCounts(const void* data, size_t size, std::string* why) {
    const char* bytes = static_cast<const char*>(data);
    if (size >= 4 && std::memcmp(bytes, "ply", 3) == 0 && (bytes[3] == '\n' || bytes[3] == '\r')) {
        return checkPly(bytes, size, why);
    }
    return checkOff(bytes, size, why);
}

}  // namespace mellarin
