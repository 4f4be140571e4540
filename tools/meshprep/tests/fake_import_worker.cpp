// Stand-in for the import child in the isolation tests: misbehaves as the file name says,
// and imports for real otherwise.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "meshprep/isolated_import.h"

int main(int argc, char** argv) {
    if (argc != 4) return 64;
    const std::string path = argv[3];
    auto has = [&](const char* word) { return path.find(word) != std::string::npos; };
    if (has("crash")) {
        std::fputs("reader: about to fall over\nsecond line\n", stderr);
        std::fflush(stderr);
        // Past any handler a sanitizer runtime installed: a plain death by signal.
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    }
    if (has("hang")) {
        for (;;) ::pause();
    }
    if (has("garbage")) {
        const char junk[] = "this is not a reply";
        return ::write(3, junk, sizeof junk) > 0 ? 0 : 1;
    }
    if (has("quiet-exit")) return 7;
    const int status = mellarin::runImportWorker(argv[2], argv[3]);
    std::fflush(nullptr);
    ::_exit(status);
}
