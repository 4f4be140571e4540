// Where a picture may be written: never over its own input, never over anything but a regular
// file (or a link to one), and "-" for standard output.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

namespace mellarin {

// The output name that means standard output.
inline bool isStandardOutput(const std::string& path) {
    return path == "-";
}

// Checks that a picture may be written to path. *existing_mode receives the permission bits
// of the file it would replace, or -1 when nothing is there. Returns false with a one-line
// reason for an empty name, a folder, a device, a pipe or anything else that is not a regular
// file.
bool checkReplaceable(const std::string& path, int* existing_mode, std::string* error);

// Fails when output and input are the same file after following links (a model misnamed
// "model.png" rendered to its own name, or -o given the input).
bool checkNotInput(const std::string& output, const std::string& input, std::string* error);

// True when output is a regular file (or a link to one) last changed after input was, to the
// nanosecond the file system keeps: the picture of that model need not be made again.
bool pictureIsNewer(const std::string& output, const std::string& input);

// The files of a batch's inputs, by identity (device and inode), so that no output of the batch
// replaces any of its inputs, whatever their names.
class InputFiles {
  public:
    void add(const std::string& path);
    // Fails when output is one of the added files.
    bool checkNotOneOf(const std::string& output, std::string* error) const;

  private:
    std::set<std::pair<dev_t, ino_t>> files_;
};

}  // namespace mellarin
