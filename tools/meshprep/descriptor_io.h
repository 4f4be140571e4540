// Whole transfers over a pipe or file descriptor: a short write or read is continued and an
// interrupted one retried, so a caller sees only all of the bytes or a failure.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace mellarin {

// False when the descriptor fails or takes nothing more (the reader is gone).
inline bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// False when the descriptor fails or ends before size bytes came.
inline bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace mellarin
