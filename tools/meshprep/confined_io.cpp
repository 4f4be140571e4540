#include "meshprep/confined_io.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/MemoryIOWrapper.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mellarin {
namespace {

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    return parts;
}

std::string joinPath(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

// The components of path below folder, or false when path is not below it.
bool below(const std::vector<std::string>& path, const std::vector<std::string>& folder,
           std::vector<std::string>* rest) {
    if (path.size() <= folder.size()) return false;
    if (!std::equal(folder.begin(), folder.end(), path.begin())) return false;
    rest->assign(path.begin() + long(folder.size()), path.end());
    return true;
}

bool allowedRest(const std::vector<std::string>& rest, ReferencePolicy policy) {
    if (rest.empty()) return false;
    if (policy == ReferencePolicy::kFolderOnly && rest.size() != 1) return false;
    // Hidden files and folders (a home folder's .ssh, .config) are never a model's part.
    for (const std::string& part : rest) {
        if (part[0] == '.') return false;
    }
    return true;
}

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += ch;
        }
        if (out.size() > 200) {
            out += "...";
            break;
        }
    }
    return out;
}

}  // namespace

ConfinedIOSystem::ConfinedIOSystem(std::string name, const void* data, size_t size,
                                   std::string folder, ReferencePolicy policy)
    : name_(std::move(name)),
      data_(static_cast<const uint8_t*>(data)),
      size_(size),
      folder_(std::move(folder)),
      policy_(policy) {}

bool ConfinedIOSystem::isModel(const char* file) const {
    return file != nullptr && name_ == file;
}

void ConfinedIOSystem::note(const std::string& refusal) const {
    if (std::find(refusals_.begin(), refusals_.end(), refusal) == refusals_.end()) {
        refusals_.push_back(refusal);
    }
}

std::string ConfinedIOSystem::resolve(const std::string& reference, std::string* refusal) const {
    // Readers put the model's folder in front of what the file says; the file's own words
    // are what the user can recognise, and an absolute path stays absolute.
    std::string path = reference;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string prefix = folder_ + "/";
    const std::string as_written = !folder_.empty() && path.compare(0, prefix.size(), prefix) == 0
                                       ? path.substr(prefix.size())
                                       : path;
    // The same words whether or not the target exists: a refusal must not tell what is on
    // the disk outside the folder.
    *refusal = "refused the reference '" + printable(as_written) +
               "': only files in the model's folder are read";
    if (policy_ == ReferencePolicy::kNone || as_written.empty()) return "";
    path = as_written[0] == '/' ? as_written : prefix + as_written;
    const std::vector<std::string> folder = splitPath(folder_);
    const std::vector<std::string> lexical = splitPath(path);
    std::vector<std::string> rest;
    // Judged by its spelling first, so that nothing outside is ever looked at.
    if (!below(lexical, folder, &rest) || !allowedRest(rest, policy_)) return "";
    const std::string spelled = joinPath(lexical, lexical.size());
    char resolved[PATH_MAX];
    if (::realpath(spelled.c_str(), resolved) == nullptr) {
        // Missing. A link on the way may point anywhere, and whether its target exists is
        // not for the model to learn; without a link the file is simply not there.
        for (size_t i = folder.size() + 1; i <= lexical.size(); ++i) {
            struct stat info {};
            if (::lstat(joinPath(lexical, i).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
                return "";
            }
        }
        refusal->clear();
        return "";
    }
    if (!below(splitPath(resolved), folder, &rest) || !allowedRest(rest, policy_)) return "";
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return "";
    refusal->clear();
    return resolved;
}

bool ConfinedIOSystem::Exists(const char* file) const {
    if (isModel(file)) return true;
    if (file == nullptr) return false;
    std::string refusal;
    const bool found = !resolve(file, &refusal).empty();
    if (!found && !refusal.empty()) note(refusal);
    return found;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
    // Nothing is ever written.
    if (mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
        std::strchr(mode, '+') != nullptr) {
        return nullptr;
    }
    if (isModel(file)) return new Assimp::MemoryIOStream(data_, size_, false);
    if (file == nullptr) return nullptr;
    std::string refusal;
    const std::string resolved = resolve(file, &refusal);
    if (resolved.empty()) {
        // A file that is simply missing is the reader's to report, or to do without.
        if (!refusal.empty()) note(refusal);
        return nullptr;
    }
    Assimp::DefaultIOSystem disk;
    return disk.Open(resolved.c_str(), "rb");
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) {
    delete stream;
}

bool ConfinedIOSystem::readReference(const std::string& reference, std::vector<uint8_t>* bytes) {
    std::unique_ptr<Assimp::IOStream> stream(Open(reference.c_str(), "rb"));
    if (!stream) return false;
    const size_t size = stream->FileSize();
    bytes->resize(size);
    return size == 0 || stream->Read(bytes->data(), 1, size) == size;
}

std::string ConfinedIOSystem::besideModel(const std::string& reference) const {
    if (policy_ == ReferencePolicy::kNone || folder_.empty()) return "";
    const size_t cut = reference.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? reference : reference.substr(cut + 1);
    if (base.empty() || base[0] == '.') return "";
    auto lower = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    const std::string wanted = lower(base);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), ::closedir);
    if (!dir) return "";
    std::string found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == base) return name;
        if (found.empty() && lower(name) == wanted) found = name;
    }
    return found;
}

}  // namespace mellarin
