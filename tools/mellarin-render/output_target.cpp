/*
 * Answers from stat results whether a picture may be written under a name, and whether an existing
 * picture is already up to date. Files are matched by device and inode, so links and different
 * spellings of a path lead to the same file. The checks return true when nothing stands in the
 * way, and otherwise pass a one-line reason through fail.
 */
#include "mellarin-render/output_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mellarin {
namespace {

bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

}  // namespace

bool checkReplaceable(const std::string& path, int* existing_mode, std::string* error) {
    *existing_mode = -1;
    if (path.empty()) return fail(error, "the output name is empty");
    // Refused before stat, since a folder that does not exist yet would give ENOENT and pass as a
    // free name.
    if (path.back() == '/') {
        return fail(error, "the output " + path + " names a folder; give a file name");
    }
    struct stat target;
    // stat, not lstat: a link to a regular file is replaced like the file itself.
    if (::stat(path.c_str(), &target) != 0) {
        if (errno == ENOENT) return true;
        return fail(error, "cannot write " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(target.st_mode)) {
        return fail(error, "the output " + path + " is a folder; give a file name");
    }
    if (!S_ISREG(target.st_mode)) {
        return fail(error,
                    "the output " + path + " exists and is not a regular file; not replaced");
    }
    *existing_mode = static_cast<int>(target.st_mode & 0777);
    return true;
}

bool checkNotInput(const std::string& output, const std::string& input, std::string* error) {
    if (isStandardOutput(output)) return true;
    struct stat out, in;
    // When either name cannot be looked up there is no pair of files to compare, so the check
    // passes.
    if (::stat(output.c_str(), &out) != 0 || ::stat(input.c_str(), &in) != 0) return true;
    if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        return fail(error, "the output " + output + " is the input file; not replaced");
    }
    return true;
}

void InputFiles::add(const std::string& path) {
    struct stat s;
    // A path that cannot be looked up is left out without an error.
    if (::stat(path.c_str(), &s) == 0) files_.insert({s.st_dev, s.st_ino});
}

bool InputFiles::checkNotOneOf(const std::string& output, std::string* error) const {
    struct stat s;
    if (isStandardOutput(output) || ::stat(output.c_str(), &s) != 0) return true;
    if (files_.count({s.st_dev, s.st_ino}) != 0) {
        return fail(error, "the output " + output + " is one of the inputs; not replaced");
    }
    return true;
}

bool pictureIsNewer(const std::string& output, const std::string& input) {
    struct stat picture, model;
    if (::stat(output.c_str(), &picture) != 0 || !S_ISREG(picture.st_mode)) return false;
    if (::stat(input.c_str(), &model) != 0) return false;
    // Nanoseconds decide only when the seconds are equal; identical times return false, so the
    // picture is made again.
    if (picture.st_mtim.tv_sec != model.st_mtim.tv_sec) {
        return picture.st_mtim.tv_sec > model.st_mtim.tv_sec;
    }
    return picture.st_mtim.tv_nsec > model.st_mtim.tv_nsec;
}

}  // namespace mellarin
