// mellarin-render: renders mesh files to PNG pictures, one or many, or as a thumbnailer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mellarin-render/batch.h"
#include "mellarin-render/file_render.h"
#include "mellarin-render/options.h"
#include "mellarin-render/path_names.h"
#include "meshprep/isolated_import.h"

int main(int argc, char** argv) {
    using namespace mellarin;
    if (argc == 4 && std::strcmp(argv[1], kImportWorkerFlag) == 0) {
        const int status = runImportWorker(argv[2], argv[3]);
        // Leave without destructors or leak checks: what a reader leaves behind is not ours.
        std::fflush(nullptr);
        ::_exit(status);
    }
    rememberOwnExecutable();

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
        if (!options.out_dir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(options.out_dir, ec);
            if (ec) {
                std::fprintf(stderr, "mellarin-render: %s: cannot create the folder: %s\n",
                             options.out_dir.c_str(), ec.message().c_str());
                return 1;
            }
        }
        const std::vector<std::string> outputs = batchOutputPaths(options.inputs, options.out_dir);
        for (size_t i = 0; i < outputs.size(); ++i)
            items.push_back({options.inputs[i], outputs[i]});
    }

    const RenderSettings settings = options.render;
    const BatchWork work = [&](const BatchItem& item, std::string* line, std::string* error) {
        FileReport report;
        if (!renderFile(item.input, item.output, settings, options.import_limits, &report, error)) {
            return false;
        }
        if (options.stats) *line = formatReport(item.input, report);
        return true;
    };
    const bool progress = batch && items.size() > 1 && ::isatty(STDERR_FILENO) == 1;
    const BatchSummary summary = runBatch(items, options.jobs, progress, work, stdout, stderr);
    if (batch) std::printf("%s\n", formatSummary(summary).c_str());
    return summary.failed == 0 ? 0 : 1;
}
