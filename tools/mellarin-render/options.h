// The command line: what the user asked for, parsed and checked with CLI11.
#pragma once

#include <string>
#include <vector>

#include "mellarin-render/render_settings.h"
#include "meshprep/isolated_import.h"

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
