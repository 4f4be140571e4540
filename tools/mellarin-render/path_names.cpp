/*
 * Derives output names from input paths and makes names fit for one-line messages. For a batch,
 * the inputs are first brought to absolute normal form, then the folder elements they share are
 * worked out, and what remains of each path becomes its output name. Apart from asking for the
 * current folder, this is work on strings: links are not followed and no input has to exist.
 */
#include "mellarin-render/path_names.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace mellarin {
namespace {

namespace fs = std::filesystem;

constexpr char kFlatSeparator = '_';

std::string baseName(const std::string& path) {
    // Trailing slashes go first, so "a/b/" gives "b"; a lone "/" is kept by the loop and gives an
    // empty name.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Position of the extension's dot in a base name, or npos; a leading dot is not one.
size_t extensionDot(const std::string& base) {
    // ".stl" therefore has no extension, while "part." has an empty one.
    const size_t dot = base.find_last_of('.');
    return (dot == std::string::npos || dot == 0) ? std::string::npos : dot;
}

std::string stem(const std::string& base) {
    const size_t dot = extensionDot(base);
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

fs::path normalAbsolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    return p.lexically_normal();
}

// The unsigned parameter keeps UTF-8 bytes from 0x80 up out of the range below 0x20, where a
// signed char would put them.
bool isControl(unsigned char ch) {
    return ch < 0x20 || ch == 0x7f;
}

void appendEscaped(std::string* out, unsigned char ch) {
    switch (ch) {
        case '\n':
            *out += "\\n";
            return;
        case '\t':
            *out += "\\t";
            return;
        case '\r':
            *out += "\\r";
            return;
        default: {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02x", ch);
            *out += text;
        }
    }
}

}  // namespace

std::string lowerExtension(const std::string& path) {
    const std::string base = baseName(path);
    const size_t dot = extensionDot(base);
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    // tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

bool batchOutputs(const std::vector<std::string>& inputs, const std::string& out_dir,
                  OutputLayout layout, const std::string& base,
                  std::vector<std::pair<std::string, std::string>>* pairs, std::string* error) {
    pairs->clear();
    // The code below reads normal[0], so an empty list has to leave here.
    if (inputs.empty()) return true;
    std::vector<fs::path> normal;
    for (const std::string& in : inputs) normal.push_back(normalAbsolute(in));
    // The folder names start below: base, else the longest run of leading folder elements all
    // inputs share.
    const fs::path first_folder = base.empty() ? normal[0].parent_path() : normalAbsolute(base);
    // Holds the shared leading elements and can only shrink. With /m/cars/red/x.stl and
    // /m/cars/blue/y.stl it starts as "/", "m", "cars", "red" and is cut to three elements, which
    // gives red_x.stl.png and blue_y.stl.png in the flat layout.
    std::vector<fs::path> common;
    for (const fs::path& part : first_folder) {
        if (!part.empty()) common.push_back(part);  // a trailing slash gives an empty element
    }
    for (size_t i = 0; i < normal.size(); ++i) {
        // Only the parent is compared, so the file's own name is never counted as shared and each
        // output name keeps at least that element.
        const fs::path parent = normal[i].parent_path();
        size_t shared = 0;
        for (auto it = parent.begin(); it != parent.end() && shared < common.size(); ++it) {
            if (*it != common[shared]) break;
            ++shared;
        }
        // With a base, all its elements must match; one that does not is an error rather than a
        // reason to shorten common.
        if (!base.empty() && shared < common.size()) {
            if (error != nullptr) {
                *error = displayName(inputs[i]) + " is not below --base " + displayName(base);
            }
            return false;
        }
        common.resize(shared);
    }
    std::map<std::string, std::string> owner;  // output -> the normal input path it belongs to
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string name;
        size_t element = 0;
        for (const fs::path& part : normal[i]) {
            if (element++ < common.size()) continue;
            if (!name.empty()) name += layout == OutputLayout::kFlat ? kFlatSeparator : '/';
            name += part.string();
        }
        const std::string output = joinPath(out_dir, name + ".png");
        const std::string key = normal[i].string();
        // emplace keeps the first owner of an output. The same normal path again is a repeat and
        // is skipped; a different one is a clash, as with a/b_c.stl and a_b/c.stl, which both
        // become a_b_c.stl.png when flat.
        const auto [at, fresh] = owner.emplace(output, key);
        if (!fresh) {
            if (at->second == key) continue;  // the same file named twice
            if (error != nullptr) {
                *error = displayName(inputs[i]) + " and another input would both be written to " +
                         displayName(output) + "; use --tree";
            }
            return false;
        }
        pairs->emplace_back(inputs[i], output);
    }
    return true;
}

std::string defaultOutputPath(const std::string& input) {
    // The extension is replaced here, not added to as in a batch: "cars/x.stl" gives "x.png".
    return stem(baseName(input)) + ".png";
}

std::string displayName(const std::string& name) {
    // Only control characters lead to quoting; a name with just quotes or backslashes is returned
    // unchanged.
    bool plain = true;
    for (char ch : name) plain = plain && !isControl(static_cast<unsigned char>(ch));
    if (plain) return name;
    std::string out = "\"";
    for (char ch : name) {
        // Escaping the backslash keeps a real newline, shown as \n, distinct from a backslash
        // followed by an n, shown as \\n.
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (isControl(static_cast<unsigned char>(ch))) {
            appendEscaped(&out, static_cast<unsigned char>(ch));
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Backslashes already in the text stay as they are, so the result is for reading and cannot be
// decoded back reliably.
std::string escapeControlCharacters(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (isControl(static_cast<unsigned char>(ch))) {
            appendEscaped(&out, static_cast<unsigned char>(ch));
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace mellarin
