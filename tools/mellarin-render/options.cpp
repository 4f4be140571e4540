/*
 * Turns the command line into a complete ProgramOptions, or into a message and an exit outcome.
 * CLI11 writes plain numbers and flags straight into the options, while values with a syntax of
 * their own wait as text in OptionTexts and are parsed afterwards. The later steps build on each
 * other: texts become settings, ranges are checked, inputs are paired with outputs, the output
 * format is checked against them, and the defaults that depend on mode and machine come last. A
 * step that finds a bad value throws BadValue, which parseCommandLine prints as a usage error.
 * Once the number of files is known, settingsForFiles divides the threads among them.
 */
#include "mellarin-render/options.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>
#include <tuple>

#include "mellarin-render/file_render.h"
#include "mellarin-render/input_lists.h"
#include "mellarin-render/machine_memory.h"
#include "mellarin-render/option_values.h"
#include "mellarin-render/output_target.h"
#include "mellarin_core.h"

#ifndef MELLARIN_TOOL_VERSION
#define MELLARIN_TOOL_VERSION "unknown"
#endif

namespace mellarin {
namespace {

// A stream's default format keeps six significant digits and drops trailing zeros, so 600.0 reads
// "600" in the help and in error messages.
std::string formatNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// This is the R,G,B form parseColor reads, which lets a default colour serve both as help text and
// as a value to parse.
std::string formatVector(const Vec3d& v) {
    return formatNumber(v[0]) + "," + formatNumber(v[1]) + "," + formatNumber(v[2]);
}

// Seconds one file may take by default: a file manager waits for its thumbnailer, while an
// explicit render of a big model may rightly take minutes.
constexpr double kThumbnailDeadlineSeconds = 15.0;
constexpr double kRenderDeadlineSeconds = 600.0;

// Raised for a value the option's parser rejects; printed like CLI11's own errors.
struct BadValue {
    std::string text;
};

// parse takes the text and a place for its reason and returns false on a bad value. The reason
// does not name the option, so the name is put in front here: "--size: 'abc' is not a size ...".
template <typename Parse>
void convert(const std::string& option, const std::string& text, Parse parse) {
    std::string reason;
    if (!parse(text, &reason)) throw BadValue{option + ": " + reason};
}

void checkRange(const std::string& option, double value, double lo, double hi, bool open_lo) {
    // A NaN fails every comparison below; infinities would be reported as out of range, but
    // say better what they are.
    if (!std::isfinite(value))
        throw BadValue{option + ": " + formatNumber(value) + " is not a finite number"};
    // open_lo shuts out the lower bound itself, and the bracket in the message follows it: a field
    // of view of 0 is reported as "0 is outside (0, 179]".
    if (value < lo || value > hi || (open_lo && value == lo)) {
        throw BadValue{option + ": " + formatNumber(value) + " is outside " +
                       (open_lo ? "(" : "[") + formatNumber(lo) + ", " + formatNumber(hi) + "]"};
    }
}

// Options whose text is parsed after CLI11 is done, so that a bad value is reported in the
// program's own words; they start as the defaults shown in --help.
struct OptionTexts {
    // These defaults go through the same parsers as typed text, so each must be a valid value of
    // its option.
    std::string size = "512";
    std::string view = "iso";
    std::string views;  // a list of named views, one grid cell each
    std::string color;
    std::string background;
    // Empty means not given; the matching settings are then left as they are.
    std::string eye, target, up, light;
    std::string normals = "auto";
    std::string up_axis = "auto";
    bool shadows = true;
    bool shadows_given = false;  // thumbnails leave them out unless asked for
    bool output_given = false;   // -o '' is an error, not "no -o"
    bool jobs_given = false;
    bool deadline_given = false;
    // Two flags rather than one choice, so that giving both can be noticed and refused.
    bool flat = false, tree = false;
    std::vector<std::string> files_from, files_from0;
    std::vector<std::string> allow_read;

    // Colours are turned into text here and parsed back in convertTexts, so an unchanged default
    // also passes through formatNumber's six digits.
    explicit OptionTexts(const RenderSettings& defaults)
        : color(formatVector(defaults.color)),
          background(formatVector(defaults.background)),
          shadows(defaults.shadows) {}
};

void describeProgram(CLI::App& app) {
    app.footer(
        "The model is turned so that its up axis points up, centred and scaled to a bounding-"
        "sphere radius of 1; --eye, --target, --up and --light are given in that frame.\n"
        "Colours are R,G,B in 0..1 or #rrggbb.\n"
        "Exit status: 0 when every file was rendered, 1 when any failed, 2 for a usage error, "
        "128 + N when stopped by signal N (SIGINT, SIGTERM).");
    // CLI11 calls this when --version is met and throws the text as CallForVersion, which
    // parseCommandLine prints.
    app.set_version_flag("--version", [] {
        return std::string("mellarin-render ") + MELLARIN_TOOL_VERSION + " (mellarin_core " +
               kel_version() + ")";
    });
    app.get_formatter()->column_width(30);
}

// The options are added in the order --help lists them; each group below follows the last.
void addFileOptions(CLI::App& app, ProgramOptions* options, OptionTexts* texts) {
    ProgramOptions& o = *options;
    // Every positional argument lands here, so with --thumbnail the output name is inputs[1] until
    // the rest of the program takes it from there.
    app.add_option("inputs", o.inputs, "Mesh files to render (with --thumbnail: INPUT OUTPUT)")
        ->type_name("INPUT...");
    // The callback records that -o was present, which an empty o.output cannot show by itself.
    app.add_option("-o,--output", o.output,
                   "Output PNG for a single input, - for standard output (default: INPUT's "
                   "name with .png, in the current folder)")
        ->type_name("FILE")
        ->each([texts](const std::string&) { texts->output_given = true; });
    app.add_option("--out-dir", o.out_dir,
                   "Folder for the pictures of several inputs (default: the current folder); "
                   "each is named after the input's path below the inputs' common folder, "
                   "with .png added")
        ->type_name("DIR");
    app.add_flag("--flat", texts->flat,
                 "In that folder, join the input's subfolders with _ (the default): "
                 "cars/red/x.stl gives cars_red_x.stl.png");
    app.add_flag("--tree", texts->tree,
                 "In that folder, mirror the input's subfolders: cars/red/x.stl gives "
                 "cars/red/x.stl.png");
    app.add_option("--base", o.base,
                   "Name the pictures after the input's path below DIR instead of the inputs' "
                   "common folder, so that a name depends on the file alone (runs over parts "
                   "of one list give the names of one run); every input must lie below DIR")
        ->type_name("DIR");
    app.add_option("--files-from", texts->files_from,
                   "Read more inputs from FILE, one per line (- for standard input); a name may "
                   "hold any byte but newline and NUL, blank lines are passed over")
        ->allow_extra_args(false)  // one FILE per --files-from; inputs may follow
        ->type_name("FILE");
    app.add_option("--files-from0", texts->files_from0,
                   "Read more inputs from FILE, separated by NUL bytes (find -print0)")
        ->allow_extra_args(false)
        ->type_name("FILE");
    // A plain switch stored directly in the options; nothing in the parsing steps depends on it.
    app.add_flag("--skip-existing", o.skip_existing,
                 "Leave out an input whose picture exists and is newer than the input (to "
                 "resume a run that was stopped)");
    app.add_option("--report", o.report,
                   "Write one JSON object per input and line to FILE as each file ends: input, "
                   "output, status (ok, failed or skipped), error, triangles, milliseconds")
        ->type_name("FILE");
    // No fixed default can be shown, since chooseDefaults works it out from cores and memory.
    // jobs_given tells it to leave a typed number alone, and later tells settingsForFiles the
    // same.
    app.add_option("-j,--jobs", o.jobs,
                   "Files rendered at the same time (default: all cores, fewer when the "
                   "memory cannot hold the next file beside those running, judged by each "
                   "file's size and format as it starts; a single file uses every core for its "
                   "import, preparation and supersamples)")
        ->check(CLI::Range(1, 4096))
        ->type_name("N")
        ->each([texts](const std::string&) { texts->jobs_given = true; });
}

// CLI11 keeps references to the strings and settings bound here and writes to them during
// app.parse, so both objects must outlive that call.
void addCameraOptions(CLI::App& app, RenderSettings* settings, OptionTexts* option_texts) {
    RenderSettings& r = *settings;
    OptionTexts& texts = *option_texts;
    // The help text takes its numbers from a fresh RenderSettings, while the option writes to r.
    // The two agree as long as the caller passes in settings that still hold their defaults.
    const RenderSettings defaults;
    app.add_option("-s,--size", texts.size, "Picture size, N (square) or WxH")
        ->default_str(texts.size)
        ->type_name("SIZE");
    app.add_option("--view", texts.view,
                   "iso, front, back, left, right, top, bottom, or AZ,EL in "
                   "degrees (azimuth around the up axis, elevation above the "
                   "ground)")
        ->default_str(texts.view)
        ->type_name("VIEW");
    app.add_option("--views", texts.views,
                   "Several views of the model in one picture, a grid of cells of the same "
                   "framing: named views separated by commas (front,right,top,iso)")
        ->type_name("LIST");
    app.add_option("--eye", texts.eye, "Camera position (default: framed from --view)")
        ->type_name("X,Y,Z");
    app.add_option("--target", texts.target, "Point looked at (default: the model's centre)")
        ->type_name("X,Y,Z");
    app.add_option("--up", texts.up,
                   "Camera up hint (default: +y, or -z/+z looking straight "
                   "down/up)")
        ->type_name("X,Y,Z");
    // Bound directly as a number; its range, above 0 and up to 179, is enforced later by
    // checkRanges.
    app.add_option("--fov", r.fov_deg, "Vertical field of view in degrees")
        ->default_str(formatNumber(defaults.fov_deg))
        ->type_name("DEG");
}

void addShadingOptions(CLI::App& app, RenderSettings* settings, OptionTexts* option_texts) {
    RenderSettings& r = *settings;
    OptionTexts& texts = *option_texts;
    const RenderSettings defaults;
    app.add_option("--light", texts.light,
                   "Direction towards the light (default: from above and "
                   "behind the viewer's right shoulder)")
        ->type_name("X,Y,Z");
    app.add_option("--color", texts.color, "Colour of surfaces without a vertex or material colour")
        ->default_str(texts.color)
        ->type_name("COLOR");
    app.add_option("--background", texts.background, "Background colour")
        ->default_str(texts.background)
        ->type_name("COLOR");
    // The weights from here on are checked against 0..1 in checkRanges, not by CLI11, so that a
    // bad one is reported in the program's own words.
    app.add_option("--ambient", r.ambient, "Ambient light, 0..1")
        ->default_str(formatNumber(defaults.ambient))
        ->type_name("A");
    app.add_option("--fill", r.fill,
                   "Shadowless fill light from the viewer's left, 0..1 (0: the key light alone)")
        ->default_str(formatNumber(defaults.fill))
        ->type_name("F");
    app.add_option("--diffuse", r.diffuse, "Weight of the directional light, 0..1")
        ->default_str(formatNumber(defaults.diffuse))
        ->type_name("D");
    // Two flags rather than one with a negation, so that --help lists each plainly.
    app.add_flag_callback(
           "--shadows",
           [&texts] {
               texts.shadows = true;
               texts.shadows_given = true;
           },
           "Cast hard shadows (the default, except with --thumbnail)")
        ->trigger_on_parse();
    // trigger_on_parse runs the callback when the flag is met, so the last one given wins:
    // "--no-shadows --shadows" casts shadows. Callbacks left until the end of parsing would follow
    // the order in which the options were added instead.
    app.add_flag_callback(
           "--no-shadows",
           [&texts] {
               texts.shadows = false;
               texts.shadows_given = true;
           },
           "Leave shadows out")
        ->trigger_on_parse();
    app.add_flag("--transparent", r.transparent, "Pixels that show no surface get alpha 0");
    // CLI::Range refuses a bad K while parsing, so this error comes as a CLI11 ParseError and not
    // as a BadValue.
    app.add_option("--ssaa", r.ssaa,
                   "Supersampling: K x K samples per pixel, as K x K sub-pixel pictures (on "
                   "several cores for a file rendered alone; the same picture in a batch), "
                   "1 = off, 1..8")
        ->default_str(std::to_string(defaults.ssaa))
        ->check(CLI::Range(1, 8))
        ->type_name("K");
}

void addModelOptions(CLI::App& app, RenderSettings* settings, OptionTexts* option_texts) {
    RenderSettings& r = *settings;
    OptionTexts& texts = *option_texts;
    const RenderSettings defaults;
    app.add_option("--normals", texts.normals,
                   "auto (the file's, else smooth with a crease angle), "
                   "file, smooth or flat")
        ->default_str(texts.normals)
        ->type_name("MODE");
    // Stored as typed and limited to 0..180 degrees in checkRanges, both ends allowed.
    app.add_option("--crease", r.crease_deg,
                   "Crease angle for --normals auto, in degrees: "
                   "faces meeting at a sharper angle keep a hard "
                   "edge")
        ->default_str(formatNumber(defaults.crease_deg))
        ->type_name("DEG");
    app.add_option("--up-axis", texts.up_axis,
                   "Model axis that points up: auto (the axis the file declares, else its "
                   "format's convention, else the way the model rests), x, y, z, -x, -y or -z")
        ->default_str(texts.up_axis)
        ->type_name("AXIS");
    app.add_flag("--allow-empty", r.allow_empty,
                 "Write the picture even when no pixel shows the model (else the file fails)");
}

void addRunOptions(CLI::App& app, ProgramOptions* options, OptionTexts* texts) {
    ProgramOptions& o = *options;
    app.add_flag("--stats", o.stats,
                 "Print per file: the picture written, the prepared mesh's triangles and "
                 "vertices (the same from every view), picture size, hit and shadowed pixels "
                 "over the samples, milliseconds");
    app.add_flag("-q,--quiet", o.quiet,
                 "Leave out the warnings about what a picture misses (a texture or a referenced "
                 "file that is refused or cannot be read); failures are still reported");
    app.add_option("--allow-read", texts->allow_read,
                   "A folder whose files models may refer to besides their own folder and its "
                   "subfolders (a shared texture library); may be given more than once")
        ->type_name("DIR")
        // One folder each time it is given: the inputs that follow are not folders to allow.
        ->allow_extra_args(false);
    app.add_flag("--thumbnail", o.thumbnail,
                 "Thumbnailer mode: INPUT OUTPUT, a square SIZE picture with a transparent "
                 "background");
    // The default depends on --thumbnail, which may come later on the line, so it is only
    // described here and filled in by chooseDefaults. deadline_given keeps a typed 0, meaning no
    // limit, apart from an option left out.
    app.add_option("--deadline", o.file_deadline_seconds,
                   "Seconds one file may take, import and render together, before it counts "
                   "as failed; 0 for none (default: " +
                       formatNumber(kThumbnailDeadlineSeconds) + " with --thumbnail, " +
                       formatNumber(kRenderDeadlineSeconds) + " otherwise)")
        ->type_name("SEC")
        ->each([texts](const std::string&) { texts->deadline_given = true; });
    // The default shown is read from the options being filled, so it must be taken before parsing
    // changes it. checkRanges then wants more than 0 and at most 86400 seconds, one day.
    app.add_option("--import-timeout", o.import_limits.seconds,
                   "Seconds an import may take before the file counts as failed")
        ->default_str(formatNumber(o.import_limits.seconds))
        ->type_name("SEC");
    // From 64 MiB up to 1 << 30 MiB, which is one pebibyte. In thumbnail mode chooseDefaults
    // lowers the default, and app.count tells it whether this option was given.
    app.add_option("--import-memory", o.import_limits.memory_mb,
                   "Memory in MiB an import may take before the file counts as failed")
        ->default_str(std::to_string(o.import_limits.memory_mb))
        ->check(CLI::Range(64ul, 1ul << 30))
        ->type_name("MIB");
    // The ceiling is 2 to the power of 40 triangles. As with the deadline, the default differs
    // between the modes and is settled in chooseDefaults.
    app.add_option("--max-triangles", o.import_limits.max_triangles,
                   "Triangles a file may expand to, counting every instance of a repeated mesh "
                   "(default: " +
                       std::to_string(kDefaultRenderTriangles) + ", with --thumbnail " +
                       std::to_string(kDefaultThumbnailTriangles) + ")")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40))
        ->type_name("N");
}

// For programs that read the result through a pipe (the Python binding): the pixels or the
// prepared mesh, without a PNG encoder in between.
void addPipeOptions(CLI::App& app, ProgramOptions* options, std::string* format) {
    // The check does the real work: it stores the parsed format in options->format, and an empty
    // string is how a CLI11 check reports success. The text behind format serves only as the place
    // CLI11 writes to, but it must still exist while app.parse runs.
    app.add_option("--format", *format,
                   "What is written: png; raw (one line of JSON saying the size, then the "
                   "pixels uncompressed, RGB or RGBA, top row first); mesh (one line of JSON, "
                   "then the prepared mesh's arrays); raw and mesh go to standard output only; "
                   "names (nothing rendered: one line of JSON per input of a batch, with the "
                   "name its picture gets)")
        ->default_str("png")
        ->type_name("FORMAT")
        ->check([options](const std::string& text) {
            return outputFormatFromName(text, &options->format)
                       ? std::string()
                       : "'" + text + "' is not one of png, raw, mesh, names";
        });
}

// Must run after checkInputsAndOutputs: only that step makes sure that thumbnail mode has exactly
// two inputs, without which inputs[1] could lie past the end.
void checkPipeFormat(const ProgramOptions& o) {
    if (o.format == OutputFormat::kPng) return;
    if (o.format == OutputFormat::kNames) {
        // Nothing is rendered for names, so an option that names a single picture has no meaning
        // beside it.
        if (o.thumbnail || !o.output.empty()) {
            throw BadValue{
                "--format names lists the pictures of a batch: not with -o or --thumbnail"};
        }
        return;
    }
    // In thumbnail mode -o has already been refused, so the second positional argument is the only
    // output name there is.
    const std::string& output = o.thumbnail ? o.inputs[1] : o.output;
    if (!isStandardOutput(output)) {
        throw BadValue{"--format raw and --format mesh write to standard output only: give -o -"};
    }
}

// Turns the texts into settings, in option order, so the first bad one is the one reported.
void convertTexts(const OptionTexts& texts, RenderSettings* settings) {
    RenderSettings& r = *settings;
    // The default "512" comes through here too, giving 512 x 512 when --size is left out.
    convert("--size", texts.size, [&](const std::string& t, std::string* why) {
        return parseImageSize(t, &r.width, &r.height, why);
    });
    convert("--view", texts.view,
            [&](const std::string& t, std::string* why) { return parseView(t, &r.view, why); });
    if (!texts.views.empty()) {
        convert("--views", texts.views, [&](const std::string& t, std::string* why) {
            return parseViewList(t, &r.views, why);
        });
        // Each cell is framed from its own view; one camera for all would be one view.
        for (const auto& [name, given] :
             {std::pair<const char*, bool>{"--view", texts.view != "iso"},
              {"--eye", !texts.eye.empty()},
              {"--target", !texts.target.empty()},
              {"--up", !texts.up.empty()}}) {
            // --view counts as given when its text differs from the default, so "--view iso"
            // passes beside --views, while "--view top" is refused.
            if (given)
                throw BadValue{std::string("--views frames each view itself; leave out ") + name};
        }
        // Clearing the list makes "--views top" the same request as "--view top" for everything
        // that later looks at r.views.
        if (r.views.size() == 1) {  // a grid of one is the picture of that view
            r.view = r.views[0];
            r.views.clear();
        }
    }
    convert("--color", texts.color,
            [&](const std::string& t, std::string* why) { return parseColor(t, &r.color, why); });
    convert("--background", texts.background, [&](const std::string& t, std::string* why) {
        return parseColor(t, &r.background, why);
    });
    // Ties each vector option to its text and its optional setting, so that one loop handles all
    // four. An option left out is skipped and its setting stays as it was, which leaves room for
    // the default named in the help.
    struct Optional {
        const char* name;
        const std::string* text;
        std::optional<Vec3d>* target;
    } vectors[] = {{"--eye", &texts.eye, &r.eye},
                   {"--target", &texts.target, &r.target},
                   {"--up", &texts.up, &r.up},
                   {"--light", &texts.light, &r.light}};
    for (const Optional& v : vectors) {
        if (v.text->empty()) continue;
        // Parsed into a local first, so the optional is set only once all three numbers are good.
        Vec3d value;
        convert(v.name, *v.text, [&](const std::string& t, std::string* why) {
            return parseVector(t, &value, why);
        });
        *v.target = value;
    }
    // The name lookups here and below return no reason, so the message is put together on the
    // spot.
    if (!normalModeFromName(texts.normals, &r.normals)) {
        throw BadValue{"--normals: '" + texts.normals + "' is not one of auto, file, smooth, flat"};
    }
    if (!upAxisFromName(texts.up_axis, &r.up_axis)) {
        throw BadValue{"--up-axis: '" + texts.up_axis +
                       "' is not one of auto, x, y, z, -x, -y, -z"};
    }
    // Thumbnail mode may still turn shadows off in checkInputsAndOutputs, which therefore has to
    // run after this.
    r.shadows = texts.shadows;
}

// Covers the floating-point options that CLI11 stores unchecked. The whole-number ones carry a
// CLI::Range of their own.
void checkRanges(const ProgramOptions& o) {
    const RenderSettings& r = o.render;
    checkRange("--fov", r.fov_deg, 0.0, 179.0, true);
    checkRange("--ambient", r.ambient, 0.0, 1.0, false);
    checkRange("--fill", r.fill, 0.0, 1.0, false);
    checkRange("--diffuse", r.diffuse, 0.0, 1.0, false);
    checkRange("--crease", r.crease_deg, 0.0, 180.0, false);
    checkRange("--import-timeout", o.import_limits.seconds, 0.0, 86400.0, true);
    // Exactly 0 means no deadline and skips the check; anything else must lie in (0, 86400], so -1
    // is refused.
    if (o.file_deadline_seconds != 0.0) {
        checkRange("--deadline", o.file_deadline_seconds, 0.0, 86400.0, true);
    }
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist, or
// cannot be examined, is simply not a folder.
bool isFolder(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Defaults that depend on the mode and the machine: the deadline, the number of files at once
// (so that a batch never asks for more memory than the machine has) and the picture bound.
void chooseDefaults(const CLI::App& app, const OptionTexts& texts, ProgramOptions* options) {
    // Runs last because it needs the final picture size and mode; a thumbnail's size, for one,
    // changes while inputs and outputs are checked.
    ProgramOptions& o = *options;
    // Thumbnails are made unasked, of whatever was downloaded: a tighter triangle budget and
    // import memory unless given. They read the same referenced files as renders do.
    if (o.thumbnail) {
        ImportLimits& limits = o.import_limits;
        // app.count is 0 only when the option was left out, so a typed limit stands even if it is
        // looser than the thumbnail's own.
        if (app.count("--max-triangles") == 0) limits.max_triangles = kDefaultThumbnailTriangles;
        if (app.count("--import-memory") == 0) {
            // The minimum only ever tightens: a default of 4096 MiB becomes 2048, while one of
            // 1024 stays.
            limits.memory_mb = std::min(limits.memory_mb, 2048ul);
        }
    }
    // Folders are compared by their real path, as the model's own folder is.
    for (const std::string& folder : texts.allow_read) {
        char resolved[PATH_MAX];
        // realpath fails for a path that does not exist, so a mistyped folder stops the run here
        // instead of being ignored. The empty name gets the same message.
        if (folder.empty() || ::realpath(folder.c_str(), resolved) == nullptr ||
            !isFolder(resolved)) {
            throw BadValue{"--allow-read: '" + escapeControlCharacters(folder) +
                           "' is not a folder"};
        }
        o.import_limits.also_readable.emplace_back(resolved);
    }
    if (!texts.deadline_given) {
        o.file_deadline_seconds = o.thumbnail ? kThumbnailDeadlineSeconds : kRenderDeadlineSeconds;
    }
    const uint64_t memory_mb = machineMemoryMb();
    // The shift drops the part below a whole MiB and the + 1 makes up for it: 5,500,000 bytes give
    // 5 + 1 = 6. The result is thus at least 1 even for a tiny picture.
    const uint64_t picture_mb = (pictureMemoryBytes(o.render) >> 20) + 1;
    o.jobs_given = texts.jobs_given;
    if (!texts.jobs_given) {
        // As many as the cores, and as the smallest files fit; which files run together is
        // decided as each starts, by its own expected memory (BatchOptions::file_memory_mb).
        const uint64_t smallest_mb = fileMemoryEstimateMb("stl", 0, 0, picture_mb);
        o.jobs = jobsThatFit(std::thread::hardware_concurrency(), memory_mb, smallest_mb);
        // Set only when the number of jobs was left to the program; with -j the field keeps the
        // value it came with.
        o.memory_budget_mb = memory_mb;
    }
    // An equal share of the machine's memory for each file at once: 16384 MiB and 8 jobs give
    // 2048. The test keeps a job count of 0 from dividing by zero.
    o.picture_memory_mb = memory_mb / uint64_t(o.jobs > 0 ? o.jobs : 1);
}

// Which inputs and outputs go together; the thumbnailer mode also fixes the picture's shape.
void checkInputsAndOutputs(const OptionTexts& texts, ProgramOptions* options) {
    ProgramOptions& o = *options;
    RenderSettings& r = o.render;
    // All --files-from lists are read before any --files-from0 list, whatever their order on the
    // command line. Reading comes before the checks below so that listed names count as inputs
    // there.
    for (const auto& [option, lists, separator] :
         {std::make_tuple("--files-from", &texts.files_from, '\n'),
          std::make_tuple("--files-from0", &texts.files_from0, '\0')}) {
        for (const std::string& list : *lists) {
            std::string why;
            if (!readNameList(list, separator, &o.inputs, &why)) {
                throw BadValue{std::string(option) + ": " + displayName(list) + ": " + why};
            }
        }
    }
    // A list that turns out empty is not a usage error: a script may well pass on a search that
    // found nothing. Only a command line with neither names nor lists is refused.
    const bool listed = !texts.files_from.empty() || !texts.files_from0.empty();
    if (o.inputs.empty() && !listed) {
        throw BadValue{"no inputs: name the model files, or give --files-from (see --help)"};
    }
    if (!o.base.empty() && (o.thumbnail || !o.output.empty())) {
        throw BadValue{"--base names the pictures of a batch; it excludes -o and --thumbnail"};
    }
    if (texts.flat && texts.tree) throw BadValue{"--flat and --tree exclude each other"};
    // Flat is also the layout when neither flag is given.
    o.layout = texts.tree ? OutputLayout::kTree : OutputLayout::kFlat;
    if (texts.output_given && o.output.empty()) throw BadValue{"-o: the output name is empty"};
    // A trailing slash marks a folder even if none exists there yet. The test for an empty name
    // comes first because back() needs at least one character.
    if (!o.output.empty() && (o.output.back() == '/' || isFolder(o.output))) {
        throw BadValue{"-o: " + displayName(o.output) +
                       " is a folder; give a file name, or --out-dir for a folder"};
    }
    if (o.thumbnail) {
        // Names from list files count too, so thumbnail mode wants two in total, the first to read
        // and the second to write.
        if (o.inputs.size() != 2) throw BadValue{"--thumbnail takes INPUT and OUTPUT"};
        if (!o.output.empty() || !o.out_dir.empty()) {
            throw BadValue{"--thumbnail takes its output as the second argument"};
        }
        // Fit to SIZE: thumbnails are square.
        const int side = r.width > r.height ? r.width : r.height;
        // The longer side sets the square: -s 256x128 gives 256 x 256. chooseDefaults estimates
        // the picture's memory from this size.
        r.width = r.height = side;
        r.transparent = true;
        // At thumbnail sizes hard shadows are a few pixels of detail for a good part of the
        // render's cost; supersampling, which smooths every edge, stays.
        if (!texts.shadows_given) r.shadows = false;
    } else if (!o.output.empty() && o.inputs.size() != 1) {
        // Also reached when a list file left no input at all, since -o needs exactly one.
        throw BadValue{"-o takes one input; use --out-dir for several"};
    } else if (!o.output.empty() && !o.out_dir.empty()) {
        throw BadValue{"-o and --out-dir exclude each other"};
    }
}

}  // namespace

// options is written to as parsing goes on, so after any outcome but kRun it may be half filled.
// Help and version text go to standard output, errors to standard error.
ParseOutcome parseCommandLine(int argc, char** argv, ProgramOptions* options) {
    ProgramOptions& o = *options;

    CLI::App app{
        "Renders triangle mesh files (OBJ, STL, PLY, glTF/GLB, 3MF, OFF, DAE, FBX and every "
        "other format Assimp reads) to PNG pictures.\n\n"
        "  mellarin-render [OPTIONS] INPUT [-o OUTPUT.png]\n"
        "  mellarin-render [OPTIONS] INPUT... [--out-dir DIR]\n"
        "  mellarin-render --thumbnail -s SIZE INPUT OUTPUT\n",
        "mellarin-render"};
    describeProgram(app);
    // Built from untouched settings before the options are added, because their help defaults are
    // copied out of these texts.
    OptionTexts texts{RenderSettings()};
    addFileOptions(app, &o, &texts);
    addCameraOptions(app, &o.render, &texts);
    addShadingOptions(app, &o.render, &texts);
    addModelOptions(app, &o.render, &texts);
    addRunOptions(app, &o, &texts);
    std::string format_text;
    addPipeOptions(app, &o, &format_text);

    try {
        // Throws for --help and --version as well as for errors, so none of the steps below runs
        // in those cases and a bad value elsewhere cannot hide the help.
        app.parse(argc, argv);
        convertTexts(texts, &o.render);
        checkRanges(o);
        checkInputsAndOutputs(texts, &o);
        checkPipeFormat(o);
        chooseDefaults(app, texts, &o);
    } catch (const CLI::CallForVersion& e) {
        // CallForVersion is a kind of Success, and Success a kind of ParseError. The handlers must
        // therefore go from the narrowest to the widest, or --version would print the help and
        // --help would end as a usage error.
        std::printf("%s\n", e.what());
        return ParseOutcome::kExitOk;
    } catch (const CLI::Success&) {
        // Help is built here rather than taken from the exception, whose text is not the help
        // page.
        std::string help = app.help();
        std::fputs(help.c_str(), stdout);
        return ParseOutcome::kExitOk;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "mellarin-render: %s (see --help)\n", e.what());
        return ParseOutcome::kUsageError;
    } catch (const BadValue& e) {
        // No "see --help" here, as BadValue messages already say what is accepted or what to
        // change.
        std::fprintf(stderr, "mellarin-render: %s\n", e.text.c_str());
        return ParseOutcome::kUsageError;
    }
    return ParseOutcome::kRun;
}

// Returns a copy and leaves options alone, so it can be called again with another file count.
RenderSettings settingsForFiles(const ProgramOptions& options, size_t file_count) {
    RenderSettings settings = options.render;
    // Only the threads differ between a file alone and a file in a batch, and a picture does
    // not depend on them: a file gives the same bytes however it is run.
    const size_t files_at_once = std::min(file_count, size_t(options.jobs > 0 ? options.jobs : 1));
    // Shares the jobs out, rounding down: 8 jobs and 3 files give 2 threads each, 8 jobs and 100
    // files give 1. The inner maximum guards the division when there are no files, the outer one
    // keeps at least one thread.
    settings.render_threads = std::max(1, options.jobs / int(std::max<size_t>(files_at_once, 1)));
    // The memory that bounds the files at once is that of their imports; a file alone has one
    // import at a time, so by default it takes every core, whatever the import may hold.
    if (file_count == 1 && !options.jobs_given) {
        // On 16 cores where memory allowed only 2 jobs, a lone file still gets 16 threads.
        // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
        settings.render_threads = std::max(1, int(std::thread::hardware_concurrency()));
    }
    return settings;
}

}  // namespace mellarin
