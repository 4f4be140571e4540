// mellarin-render: renders mesh files to PNG pictures, one or many, or as a thumbnailer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mellarin-render/batch.h"
#include "mellarin-render/file_render.h"
#include "mellarin-render/machine_memory.h"
#include "mellarin-render/options.h"
#include "mellarin-render/output_target.h"
#include "mellarin-render/path_names.h"
#include "mellarin-render/render_worker.h"
#include "mellarin-render/run_report.h"
#include "mellarin-render/stop_signals.h"
#include "meshprep/isolated_import.h"

int main(int argc, char** argv) {
    using namespace mellarin;
    startAsImportWorkerIfAsked(argc, argv);
    startAsRenderWorkerIfAsked(argc, argv);

    ProgramOptions options;
    switch (parseCommandLine(argc, argv, &options)) {
        case ParseOutcome::kExitOk:
            return 0;
        case ParseOutcome::kUsageError:
            return 2;
        case ParseOutcome::kRun:
            break;
    }

    std::vector<BatchItem> items;
    const bool batch = !options.thumbnail && options.output.empty();
    if (options.thumbnail) {
        items.push_back({options.inputs[0], options.inputs[1]});
    } else if (!options.output.empty()) {
        items.push_back({options.inputs[0], options.output});
    } else {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string error;
        if (!batchOutputs(options.inputs, options.out_dir, options.layout, options.base, &pairs,
                          &error)) {
            std::fprintf(stderr, "mellarin-render: %s\n", error.c_str());
            return 2;
        }
        if (options.format == OutputFormat::kNames) {
            // For a program that shares the batch out among machines: the names, and whether
            // any two inputs would clash, decided here once for the whole list.
            for (const auto& [input, output] : pairs) {
                std::printf("%s\n", formatNameLine(input, output).c_str());
            }
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        for (const auto& [input, output] : pairs) {
            const std::filesystem::path folder = std::filesystem::path(output).parent_path();
            std::error_code ec;
            if (!folder.empty()) std::filesystem::create_directories(folder, ec);
            if (ec) {
                std::fprintf(stderr, "mellarin-render: %s: cannot create the folder: %s\n",
                             displayName(folder.string()).c_str(), ec.message().c_str());
                return 1;
            }
            items.push_back({input, output});
        }
    }

    const RenderSettings settings = settingsForFiles(options, items.size());
    FileLimits limits;
    limits.picture_memory_mb = options.picture_memory_mb;
    // In a batch a file given up at its deadline must free its job at once, render included; a
    // file alone ends with the process.
    limits.own_process = items.size() > 1;
    // A picture on standard output leaves that stream to the picture alone.
    const bool picture_on_stdout = !batch && isStandardOutput(items[0].output);
    std::FILE* lines = picture_on_stdout ? stderr : stdout;
    // No picture of the batch may replace any of its models (x.obj beside a model misnamed
    // x.obj.png).
    InputFiles inputs;
    for (const BatchItem& item : items) inputs.add(item.input);
    const BatchWork work = [&](const BatchItem& item, FileTurn& turn, FileResult* result) {
        std::string* error = &result->error;
        if (!checkNotInput(item.output, item.input, error) ||
            !inputs.checkNotOneOf(item.output, error)) {
            return false;
        }
        if (options.skip_existing && !isStandardOutput(item.output) &&
            pictureIsNewer(item.output, item.input)) {
            result->skipped = true;
            if (options.stats) {
                result->line = displayName(item.input) + " -> " + displayName(item.output) +
                               ": skipped, the picture is newer than the model";
            }
            return true;
        }
        FileReport report;
        if (!renderFile(item.input, item.output, settings, options.import_limits, limits, &turn,
                        &report, error, options.format)) {
            return false;
        }
        result->triangles = report.triangles;
        if (options.stats) result->line = formatReport(item.input, item.output, report);
        if (!options.quiet) result->warnings = report.warnings;
        return true;
    };
    RunReport run_report;
    if (!options.report.empty()) {
        std::string error;
        if (!run_report.open(options.report, &error)) {
            std::fprintf(stderr, "mellarin-render: --report: %s: %s\n",
                         displayName(options.report).c_str(), error.c_str());
            return 1;
        }
    }
    BatchOptions batch_options;
    batch_options.jobs = options.jobs;
    batch_options.progress = batch && items.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    batch_options.file_deadline_seconds = options.file_deadline_seconds;
    if (!options.report.empty()) batch_options.report = &run_report;
    batch_options.memory_budget_mb = options.memory_budget_mb;
    const uint64_t picture_mb = (pictureMemoryBytes(settings) >> 20) + 1;
    batch_options.file_memory_mb = [&options, picture_mb](const BatchItem& item) {
        struct stat s;
        const uint64_t bytes = ::stat(item.input.c_str(), &s) == 0 ? uint64_t(s.st_size) : 0;
        return fileMemoryEstimateMb(lowerExtension(item.input), bytes,
                                    options.import_limits.memory_mb, picture_mb);
    };
    // Created before the stop handler, which may use it until the process exits.
    auto* run = new BatchRun(items, batch_options, work, lines, stderr);
    installStopSignals([run, batch](int) {
        const BatchSummary summary = run->stopAndSummarize();
        if (batch) std::printf("%s\n", formatSummary(summary).c_str());
    });
    const BatchSummary summary = run->run();
    bool output_failed = !summary.output_error.empty();
    if (batch && !output_failed) {
        std::string text = formatSummary(summary);
        if (options.stats) text += ", " + std::to_string(summary.jobs) + " jobs";
        std::printf("%s\n", text.c_str());
        if (std::fflush(stdout) != 0) output_failed = true;
    }
    if (output_failed) {
        std::fprintf(
            stderr, "mellarin-render: cannot write the standard output: %s\n",
            summary.output_error.empty() ? std::strerror(errno) : summary.output_error.c_str());
    }
    if (!summary.report_error.empty()) {
        std::fprintf(stderr, "mellarin-render: --report: cannot write %s: %s\n",
                     displayName(options.report).c_str(), summary.report_error.c_str());
    }
    const int status =
        summary.failed == 0 && !output_failed && summary.report_error.empty() ? 0 : 1;
    if (summary.abandoned > 0) {
        // A thread is still inside a render given up at its deadline: end without waiting.
        std::fflush(nullptr);
        ::_exit(status);
    }
    // run is not deleted: the stop thread may still reach it until the process has exited.
    return status;
}
