#include "mellarin-render/path_names.h"

#include <cctype>
#include <map>
#include <set>

namespace mellarin {
namespace {

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Position of the extension's dot in a base name, or npos; a leading dot is not one.
size_t extensionDot(const std::string& base) {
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

}  // namespace

std::string lowerExtension(const std::string& path) {
    const std::string base = baseName(path);
    const size_t dot = extensionDot(base);
    if (dot == std::string::npos) return "";
    std::string ext = base.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

std::vector<std::string> batchOutputPaths(const std::vector<std::string>& inputs,
                                          const std::string& out_dir) {
    std::vector<std::string> names;
    std::map<std::string, int> uses;
    for (const std::string& in : inputs) {
        names.push_back(stem(baseName(in)) + ".png");
        ++uses[names.back()];
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (uses[stem(baseName(inputs[i])) + ".png"] > 1) names[i] = baseName(inputs[i]) + ".png";
    }
    std::set<std::string> taken;
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::string chosen = name;
        for (int n = 2; taken.count(chosen) != 0; ++n) {
            chosen = name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
        }
        taken.insert(chosen);
        paths.push_back(joinPath(out_dir, chosen));
    }
    return paths;
}

std::string defaultOutputPath(const std::string& input) {
    return stem(baseName(input)) + ".png";
}

}  // namespace mellarin
