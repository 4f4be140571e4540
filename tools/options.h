// The command line: what the user asked for, parsed and checked with CLI11.
#ifndef MELLARIN_TOOLS_OPTIONS_H
#define MELLARIN_TOOLS_OPTIONS_H

#include <string>
#include <vector>

#include "isolated_import.h"
#include "render_settings.h"

namespace mellarin {

struct ProgramOptions {
    std::vector<std::string> inputs;
    std::string output;      // -o, single input only
    std::string out_dir;     // batch folder; empty: the current folder
    bool thumbnail = false;  // --thumbnail: inputs holds INPUT and OUTPUT
    int jobs = 1;
    bool stats = false;
    ImportLimits import_limits;
    RenderSettings render;
};

enum class ParseOutcome {
    kRun,         // go ahead
    kExitOk,      // --help or --version was printed
    kUsageError,  // a one-line message was printed on stderr
};

// Parses argv into *options; prints help, version and usage errors itself.
ParseOutcome parseCommandLine(int argc, char** argv, ProgramOptions* options);

}  // namespace mellarin

#endif  // MELLARIN_TOOLS_OPTIONS_H
