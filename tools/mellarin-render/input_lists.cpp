/*
 * Reads the list in 64 KiB chunks and splits it byte by byte, appending each non-empty name as its
 * separator arrives, so names found before a failure stay in the caller's vector.
 */
#include "mellarin-render/input_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mellarin {

bool readNameList(const std::string& path, char separator, std::vector<std::string>* names,
                  std::string* error) {
    const bool from_stdin = path == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the list: " + std::string(std::strerror(errno));
        return false;
    }
    // Kept across reads, since a name may straddle two chunks.
    std::string name;
    size_t line = 1;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read the list: " + std::string(std::strerror(errno));
            ok = false;
            break;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got && ok; ++i) {
            const char ch = buffer[i];
            // Tested before the NUL check, so a NUL separator is never refused.
            if (ch == separator) {
                if (!name.empty()) names->push_back(std::move(name));
                name.clear();
                // Empty names count too: in "a\n\nb" a NUL after b is reported as name 3.
                ++line;
            } else if (ch == '\0') {
                *error = "name " + std::to_string(line) +
                         " of the list holds a NUL byte (use --files-from0 for NUL-separated "
                         "lists)";
                ok = false;
            } else {
                name += ch;
            }
        }
        if (!ok) break;
    }
    // The last name may lack a final separator.
    if (ok && !name.empty()) names->push_back(std::move(name));
    if (!from_stdin) ::close(fd);
    return ok;
}

}  // namespace mellarin
