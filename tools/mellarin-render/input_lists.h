// Lists of input names read from a file or standard input (--files-from, --files-from0), for
// runs over more files than a command line holds.
#pragma once

#include <string>
#include <vector>

namespace mellarin {

// Appends the names in the list at path ("-": standard input) to *names, in order. Names are
// separated by `separator` ('\n' or '\0') and may hold any other byte, so no quoting applies;
// empty names (a blank line, a final separator) are passed over. A newline-separated list
// whose names hold a NUL byte is refused, as is an unreadable list; *error then says why.
bool readNameList(const std::string& path, char separator, std::vector<std::string>* names,
                  std::string* error);

}  // namespace mellarin
