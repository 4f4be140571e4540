// The command line: what the user asked for, parsed and checked with CLI11.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mellarin-render/output_format.h"
#include "mellarin-render/path_names.h"
#include "mellarin-render/render_settings.h"
#include "meshprep/isolated_import.h"

namespace mellarin {

struct ProgramOptions {
    std::vector<std::string> inputs;
    std::string output;                         // -o, single input only
    OutputFormat format = OutputFormat::kPng;   // --format; raw and mesh to standard output
    std::string out_dir;                        // batch folder; empty: the current folder
    OutputLayout layout = OutputLayout::kFlat;  // --flat or --tree
    bool thumbnail = false;                     // --thumbnail: inputs holds INPUT and OUTPUT
    std::string base;                           // --base: batch names are the path below it
    bool skip_existing = false;                 // --skip-existing
    std::string report;                         // --report FILE; empty: none
    int jobs = 1;  // -j, else the cores, fewer when memory cannot hold even the smallest files
    bool jobs_given = false;
    bool stats = false;
    bool quiet = false;  // -q: no warnings (textures or references left out)
    ImportLimits import_limits;
    double file_deadline_seconds = 0.0;  // import and render of one file; 0: none
    uint64_t picture_memory_mb = 0;      // what one file's picture buffers may take; 0: no bound
    uint64_t memory_budget_mb = 0;       // what the files at once may take together; 0: no bound
    RenderSettings render;
};

enum class ParseOutcome {
    kRun,         // go ahead
    kExitOk,      // --help or --version was printed
    kUsageError,  // a one-line message was printed on stderr
};

// Parses argv into *options; prints help, version and usage errors itself.
ParseOutcome parseCommandLine(int argc, char** argv, ProgramOptions* options);

// The settings each of file_count files is rendered with: options.render, with the
// supersamples split or not and the threads each file may use.
RenderSettings settingsForFiles(const ProgramOptions& options, size_t file_count);

}  // namespace mellarin
