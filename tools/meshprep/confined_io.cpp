/*
 * Serves a model to Assimp from memory, and the files it refers to from descriptors opened beneath
 * allowed folders. The constructor opens those folders once and keeps each one's path components
 * beside its descriptor. openReference then uses the components to judge a reference by its
 * spelling and the descriptor to open it, so both must describe the same folder. Exists and Open
 * share that route, and both add to the one list of refusals. besideModel stands apart: it only
 * lists a folder and returns a name.
 */
#include "meshprep/confined_io.h"

#include <assimp/MemoryIOWrapper.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "meshprep/beneath_open.h"

namespace mellarin {
namespace {

// Resolves "." and ".." by spelling alone, without asking the disk: "/a//b/./../c" gives a, c. A
// ".." with nothing before it is dropped, and a leading slash leaves no trace, so "/x" and "x"
// give the same parts and callers must pass absolute paths.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        // With no slash left, find gives npos and min turns it into the end of the text; at then
        // lands one past the size and ends the loop.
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

// The components of path below folder, or false when path is not below it.
bool below(const std::vector<std::string>& path, const std::vector<std::string>& folder,
           std::vector<std::string>* rest) {
    // The folder itself does not count as below itself. The length test also keeps std::equal
    // within path.
    if (path.size() <= folder.size()) return false;
    // Whole components are compared, so /m/tex2 is not below /m/tex as it would be with a text
    // prefix.
    if (!std::equal(folder.begin(), folder.end(), path.begin())) return false;
    rest->assign(path.begin() + long(folder.size()), path.end());
    return true;
}

// Hidden files and folders (a home folder's .ssh, .config) are never a model's part.
bool noneHidden(const std::vector<std::string>& rest) {
    for (const std::string& part : rest) {
        // part[0] relies on splitPath never giving an empty part.
        if (part[0] == '.') return false;
    }
    return !rest.empty();
}

// Makes a name chosen by the model fit for a one-line message: a newline becomes \x0a, while bytes
// from 0x80 up pass unchanged so that UTF-8 stays legible. The length is tested after each
// addition, so at most 204 bytes stand before the dots.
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

// A referenced file served from its descriptor, opened and checked once.
class DescriptorStream : public Assimp::IOStream {
  public:
    // Takes over fd: the destructor closes it. size is fixed here, and reads and seeks are bounded
    // by it even if the file grows later.
    DescriptorStream(int fd, size_t size) : fd_(fd), size_(size) {}
    ~DescriptorStream() override { ::close(fd_); }
    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0 || position_ >= size_) return 0;
        // Only whole items are read. With 10 bytes, position 4 and 3 items of 4 asked for, 6 / 4
        // leaves 1 item: 4 bytes are read and the position becomes 8. The early return above keeps
        // the division from a zero size and the subtraction from wrapping.
        const size_t items = std::min(count, (size_ - position_) / size);
        size_t done = 0;
        char* into = static_cast<char*>(buffer);
        while (done < items * size) {
            const ssize_t n =
                ::pread(fd_, into + done, items * size - done, off_t(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // cut short while read: what arrived counts
            done += size_t(n);
        }
        position_ += done;
        return done / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : size_;
        // Written as a subtraction so that base + offset cannot overflow: with size 10 and
        // position 8, moving on by 3 fails because 8 > 7. A failed seek leaves the position as it
        // was.
        if (offset > size_ || base > size_ - offset) return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

  private:
    int fd_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace

ConfinedIOSystem::ConfinedIOSystem(std::string name, const void* data, size_t size,
                                   std::string folder, ReferencePolicy policy,
                                   const std::vector<std::string>& also_readable)
    : name_(std::move(name)),
      data_(static_cast<const uint8_t*>(data)),
      size_(size),
      folder_(std::move(folder)),
      policy_(policy) {
    // With no descriptors held, openReference refuses everything; also_readable is ignored in this
    // case too.
    if (policy_ == ReferencePolicy::kNone || folder_.empty()) return;
    std::vector<std::string> folders{folder_};
    folders.insert(folders.end(), also_readable.begin(), also_readable.end());
    for (const std::string& path : folders) {
        // A folder that cannot be opened simply offers nothing.
        const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) readable_.push_back({splitPath(path), fd});
    }
}

ConfinedIOSystem::~ConfinedIOSystem() {
    for (const Folder& f : readable_) ::close(f.fd);
}

bool ConfinedIOSystem::isModel(const char* file) const {
    return file != nullptr && name_ == file;
}

void ConfinedIOSystem::note(const std::string& refusal) const {
    // The importer may ask for one file several times through Exists and Open, so equal lines are
    // kept once. The list is mutable because the const lookups write to it.
    if (std::find(refusals_.begin(), refusals_.end(), refusal) == refusals_.end()) {
        refusals_.push_back(refusal);
    }
}

int ConfinedIOSystem::openReference(const std::string& reference, struct stat* info,
                                    std::string* refusal) const {
    // Readers put the model's folder in front of what the file says; the file's own words
    // are what the user can recognise, and an absolute path stays absolute.
    std::string path = reference;
    // splitPath cuts at forward slashes only; without this, "a\..\..\b" would pass as a single
    // component.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string prefix = folder_ + "/";
    // For the folder /m, "/m/tex/a.png" is shown as "tex/a.png". "/m//etc/x" becomes "/etc/x",
    // which is then judged as an absolute path, not as one below /m.
    const std::string as_written = !folder_.empty() && path.compare(0, prefix.size(), prefix) == 0
                                       ? path.substr(prefix.size())
                                       : path;
    const std::string named = "the reference '" + printable(as_written) + "'";
    // The same words whether or not the target exists: a refusal must not tell what is on
    // the disk outside the folder.
    *refusal = "refused " + named +
               ": only files in the model's folder and its subfolders are read (see --allow-read)";
    if (policy_ == ReferencePolicy::kNone || as_written.empty() || readable_.empty()) {
        note(*refusal);
        return -1;
    }
    // Judged by its spelling first, so that nothing outside is ever looked at.
    const std::vector<std::string> lexical =
        splitPath(as_written[0] == '/' ? as_written : prefix + as_written);
    const Folder* folder = nullptr;
    std::vector<std::string> rest;
    for (const Folder& f : readable_) {
        // The first folder that fits wins, and only the part below it is checked for hidden names.
        // With /m and /m/.tex allowed, /m/.tex/a.png fails under the first but is accepted under
        // the second.
        if (below(lexical, f.parts, &rest) && noneHidden(rest)) {
            folder = &f;
            break;
        }
    }
    if (folder == nullptr) {
        note(*refusal);
        return -1;
    }
    const int fd = openBeneath(folder->fd, rest);
    if (fd < 0) {
        // Missing, or on a way that leaves the folder, which says nothing of what is outside.
        if (errno == ENOENT || errno == ENOTDIR) {
            // An empty refusal with -1 is how a caller tells a missing file from a refused one;
            // nothing is noted.
            refusal->clear();
        } else if (errno != EXDEV && errno != ELOOP) {
            *refusal = named + " cannot be read: " + std::strerror(errno);
            note(*refusal);
        } else {
            note(*refusal);
        }
        return -1;
    }
    // Asks the descriptor, not the path, so the answer is about the very file that will be read.
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        *refusal = "refused " + named + ": not a regular file";
        note(*refusal);
        return -1;
    }
    refusal->clear();
    return fd;
}

bool ConfinedIOSystem::Exists(const char* file) const {
    if (isModel(file)) return true;
    if (file == nullptr) return false;
    std::string refusal;
    struct stat info {};
    // Goes through the full open, so a file that Open would refuse does not exist here either, and
    // the refusal is noted already at this point.
    const int fd = openReference(file, &info, &refusal);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
    // Nothing is ever written.
    if (mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
        std::strchr(mode, '+') != nullptr) {
        return nullptr;
    }
    // The false leaves the buffer with its owner: the stream reads data_ in place, so the model's
    // bytes must outlive it.
    if (isModel(file)) return new Assimp::MemoryIOStream(data_, size_, false);
    if (file == nullptr) return nullptr;
    // A file that is simply missing is the reader's to report, or to do without.
    std::string refusal;
    struct stat info {};
    const int fd = openReference(file, &info, &refusal);
    if (fd < 0) return nullptr;
    // The stream now owns fd, and Close releases it by deleting the stream.
    return new DescriptorStream(fd, size_t(info.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) {
    delete stream;
}

std::string ConfinedIOSystem::besideModel(const std::string& reference) const {
    if (policy_ == ReferencePolicy::kNone || readable_.empty()) return "";
    const size_t cut = reference.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? reference : reference.substr(cut + 1);
    if (base.empty() || base[0] == '.') return "";
    auto lower = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    const std::string wanted = lower(base);
    // The held descriptor is O_PATH and cannot be listed, so "." is opened anew for reading.
    const int fd = ::openat(readable_[0].fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    // On success the DIR owns fd and closedir closes it; when fdopendir fails, fd is still ours
    // and is closed by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return "";
    }
    std::string found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // An exact match ends the search at once. Otherwise the first match without case is kept,
        // in whatever order the directory gives its entries. The entry's kind is not checked here.
        if (name == base) return name;
        if (found.empty() && lower(name) == wanted) found = name;
    }
    return found;
}

}  // namespace mellarin
