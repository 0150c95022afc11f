#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/convert_command.h"
#include "cli/diagnostics.h"
#include "picture/dump.h"
#include "cli/help_text.h"
#include "cli/input_file.h"
#include "zorp/output_file.h"
#include "cli/picture_command.h"
#include "cli/render_command.h"
#include "cli/serve_command.h"
#include "zorp/engine.h"

namespace {

struct DumpArgs {
    std::string input;
    std::vector<std::string> tracks;
    bool strict = false;
};

// Everything the command line can set; the parse fills it in.
struct CommandArgs {
    Diagnostics diag;
    ConvertArgs convert;
    DumpArgs dump;
    PictureArgs picture;
    RenderArgs render;
    ServeArgs serve;
    std::string helpTopic;
};

// The tool's own options and the footer of 'zorp --help'.
void describeTool(CLI::App& app)
{
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText(), "print the version and exit");
    app.footer(toolExamples());
}

// Adds the options of a run over many files to 'convert', bound to `a`.
void addBatchOptions(CLI::App& convert, ConvertArgs& a)
{
    convert.add_option("-o,--output-dir", a.outputDir,
                       "convert every input into this folder, each at its path relative to its input folder "
                       "(a file named alone: its name); folders are made as needed");
    convert.add_option("--from-list", a.fromList, "also convert the files this file lists, one path a line ('-': "
                                                  "standard input); needs -o");
    convert.add_option("-j,--jobs", a.jobs, "files converted at once, each in a worker process (default: the cores)")
        ->check(CLI::Range(1, 1024));
    convert.add_option("--timeout", a.timeout,
                       "seconds one file may take before it is stopped and counted as failed (default 60)")
        ->check(CLI::Range(0.001, 1e6));
    convert.add_option("--sync", a.sync,
                       "how outputs reach the disk: 'end' (the default: in groups, the disk flushed once per group "
                       "before its outputs are renamed into place, and once at the end) or 'each' (every file "
                       "flushed alone). Either way a file at an output path is whole, even after a crash")
        ->check(CLI::IsMember({"end", "each"}));
    convert.add_flag("--skip-existing", a.skipExisting,
                     "resume a run that was stopped: an existing output counts as done and is reported as 'kept' "
                     "(without it an existing output fails the file, unless --overwrite)");
    convert.add_option("--report", a.report,
                       "write one JSON line per file to this file (.jsonl; '-': standard output), with its status, "
                       "error, seed, counts and repairs");
}

// Adds 'convert' and its options, bound to `a` and `diag`; returns it.
CLI::App* addConvertCommand(CLI::App& app, ConvertArgs& a, Diagnostics& diag)
{
    CLI::App* convert = app.add_subcommand(
        "convert", "convert IN to OUT through a chain of converters, or many files into a folder with -o");
    convert->add_option("FILES", a.files,
                        "IN OUT: input and output MIDI file, '-' for standard input or output; with -o: the input "
                        "files and folders (folders are searched for .mid, .midi, .smf and .kar files)");
    convert->add_option("-c,--convert", a.request.chain.converters, "converters in order, comma-separated");
    convert->add_option("-s,--set", a.request.chain.settings, "CONVERTER.FIELD=VALUE (repeatable; after presets)");
    convert->add_option("-p,--preset", a.request.chain.presetFiles, "JSON preset file (repeatable, in order)");
    convert->add_option("-t,--tracks", a.tracks, "tracks to convert, from 1: 2,3 or 2-4 (default all)");
    convert->add_option("--channels", a.request.channels,
                        "channels every converter converts, from 1: 10 or 1-9,11-16 (default: each converter's own; "
                        "CONV.channels wins)");
    convert->add_flag("--whole-tracks", a.request.wholeTracks,
                      "hand each converter a track's channels together as one list, not each channel alone");
    convert->add_option(
        "--seed", a.request.seed,
        "clock value the random converters seed from (default: a fresh one each run, named on the last line; pass it "
        "back to convert the same again); with -o, each file's seed is derived from it and the file's path");
    convert->add_flag("--strict", a.strict, "refuse damaged files instead of repairing them");
    convert->add_flag("--overwrite", a.overwrite, "allow OUT to be IN; with -o, replace existing outputs");
    convert->add_option("--plugin-dir", a.request.pluginDirectories, "look for plug-ins here first (repeatable)");
    convert->add_flag("--clamp-lengths", a.request.clampLengths,
                      "shorten notes longer than 65535 ticks to 65535 (otherwise kept aside, or refused when a "
                      "converter reads note lengths)");
    convert->add_flag("--clamp-tempo", a.request.clampTempo,
                      "read tempos above 255 beats per minute as 255 (otherwise kept aside, or refused when a "
                      "converter reads the tempo)");
    convert->add_option("--max-input", a.maxInput, "the largest input read, in bytes (default 1073741824, 1 GiB)")
        ->check(CLI::PositiveNumber);
    convert->add_option("--max-growth", a.request.maxGrowth,
                        "the converted file may hold this many times the input's records, plus 1048576 (default 64)")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 20));
    convert->add_flag("--single-meter", a.request.singleMeter,
                      "convert the whole song with its first meter (default: meter region by meter region)");
    convert->add_option("--picture", a.picture, "also draw the converted tracks before and after as an SVG piano roll");
    convert->add_option("--picture-track", a.pictureTrack,
                        "draw only this track (from 1; default: converted tracks with notes)");
    convert->add_option("--bars", a.bars, "the bars the picture shows, from 1: 9-16 or 9 (default: all)");
    convert->add_option("--render", a.render,
                        "also render the converted song as audio with General-MIDI instruments (OUT.wav or "
                        "OUT.flac; see 'zorp render --help')");
    convert->add_option("--soundfont", a.soundFont,
                        "the SoundFont (.sf2) --render plays with (default: the best installed)");
    convert->add_flag("-v,--verbose", diag.verbose, "more detail on standard error");
    convert->add_flag("-q,--quiet", diag.quiet, "no messages but errors");
    addBatchOptions(*convert, a);
    convert->footer(CHANNELS_HELP);
    return convert;
}

// Adds 'dump' and its options, bound to `d` and `diag`; returns it.
CLI::App* addDumpCommand(CLI::App& app, DumpArgs& d, Diagnostics& diag)
{
    CLI::App* dump = app.add_subcommand("dump", "print the tracks as the converters see them, one record a line");
    dump->add_option("IN", d.input, "input MIDI file, '-' for standard input")->required();
    dump->add_option("-t,--tracks", d.tracks, "tracks to print, from 1");
    dump->add_flag("--strict", d.strict, "refuse damaged files instead of repairing them");
    dump->add_flag("-q,--quiet", diag.quiet, "no messages but errors");
    return dump;
}

// Adds 'picture' and its options, bound to `p` and `diag`; returns it.
CLI::App* addPictureCommand(CLI::App& app, PictureArgs& p, Diagnostics& diag)
{
    CLI::App* picture =
        app.add_subcommand("picture", "draw IN as an SVG piano roll, or IN before and IN2 after, without converting");
    picture->add_option("FILES", p.files, "IN [IN2] OUT.svg; '-' reads standard input or writes standard output")
        ->required()
        ->expected(1, 3);  // one file alone is answered with what is missing
    picture->add_option("-t,--tracks", p.tracks, "tracks to draw, from 1 (default: those with notes)");
    picture->add_option("--bars", p.bars, "the bars to show, from 1: 9-16 or 9 (default: all)");
    picture->add_flag("--strict", p.strict, "refuse damaged files instead of repairing them");
    picture->add_flag("-q,--quiet", diag.quiet, "no messages but errors");
    return picture;
}

// Adds 'render' and its options, bound to `r` and `diag`; returns it.
CLI::App* addRenderCommand(CLI::App& app, RenderArgs& r, Diagnostics& diag)
{
    CLI::App* render = app.add_subcommand(
        "render", "render IN as audio (WAV or FLAC) with General-MIDI instruments, through FluidSynth and a SoundFont");
    render->add_option("FILES", r.files, "IN OUT.wav|OUT.flac; '-' reads standard input")->required()->expected(1, 2);
    render->add_option("--soundfont", r.soundFont, "the SoundFont (.sf2) to play with (default: the best installed)");
    render->add_flag("--strict", r.strict, "refuse damaged files instead of repairing them");
    render->add_flag("-q,--quiet", diag.quiet, "no messages but errors");
    render->footer(renderHelp());
    return render;
}

// Adds 'help' and its topic, bound to `topic`.
void addHelpCommand(CLI::App& app, std::string& topic)
{
    CLI::App* help = app.add_subcommand(
        "help", "general help, or what a converter does at its defaults, on which channels, and its fields");
    help->add_option("CONVERTER", topic, "a converter name");
}

// Parses the command line into what `app` is bound to. Returns the exit
// status when the parse ends the run: 0 after printing the help or the
// version it asked for, EXIT_USAGE after reporting a parse error; nullopt
// to go on.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return 0;
        }
        std::cerr << "zorp: " << e.what() << "\n(run 'zorp help' for usage)\n";
        return EXIT_USAGE;
    }
    return std::nullopt;
}

// zorp dump IN: prints the chosen tracks as the converters see them.
// Returns 0, EXIT_USAGE after reporting a bad track list or a track the
// file does not have, EXIT_DATA after reporting a file or track that
// cannot be read.
int runDump(const DumpArgs& d, const Diagnostics& diag)
{
    std::vector<size_t> tracks;
    std::string unparsed;
    if (!zorp::parseTracks(d.tracks, tracks, unparsed)) return diag.usageError(unparsed);
    zorp::Song song;
    if (int status = openInput(d.input, d.strict, zorp::DEFAULT_MAX_INPUT, song, diag)) return status;
    std::ostringstream out;
    zorp::Error error = dumpSong(std::move(song), inputShown(d.input), tracks, out);
    std::cout << out.str();
    if (error.kind == zorp::ErrorKind::usage) return diag.usageError(error.message);
    if (error) return diag.dataError(error.message);
    return 0;
}

// zorp help [CONVERTER]: prints the general help or a converter's. Returns
// 0, or EXIT_USAGE after reporting an unknown converter.
int runHelp(const std::string& topic, const Diagnostics& diag)
{
    if (topic.empty()) {
        std::cout << generalHelp();
        return 0;
    }
    std::string help = zorp::converterHelp(topic);
    if (help.empty()) return diag.usageError("unknown converter '" + topic + "'; valid: " + zorp::converterList());
    std::cout << help;
    return 0;
}

// zorp convert: one file, or many into a folder.
int runConvertCommand(ConvertArgs& a, const Diagnostics& diag)
{
    if (a.manyFiles()) return runBatch(a, diag);
    if (int status = readOneFileArgs(a, diag)) return status;
    return runConvert(a, diag);
}

// Sets up the subcommands, parses the command line and runs the one given.
int runCommand(int argc, char** argv)
{
    CLI::App app{TOOL_SUMMARY, "zorp"};
    describeTool(app);
    CommandArgs args;
    CLI::App* convert = addConvertCommand(app, args.convert, args.diag);
    CLI::App* dump = addDumpCommand(app, args.dump, args.diag);
    CLI::App* picture = addPictureCommand(app, args.picture, args.diag);
    CLI::App* serve = addServeCommand(app, args.serve);
    CLI::App* render = addRenderCommand(app, args.render, args.diag);
    addHelpCommand(app, args.helpTopic);
    if (auto status = parseCommandLine(app, argc, argv)) return *status;
    if (*convert) return runConvertCommand(args.convert, args.diag);
    if (*picture) return runPicture(args.picture, args.diag);
    if (*serve) return runServe(args.serve, args.diag);
    if (*render) return runRender(args.render, args.diag);
    if (*dump) return runDump(args.dump, args.diag);
    return runHelp(args.helpTopic, args.diag);
}

}  // namespace

int runCli(int argc, char** argv)
{
    zorp::prepareOutputs();
    // Nothing below throws on bad input; this catches what should not happen.
    try {
        return runCommand(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "zorp: internal error: " << e.what() << "\n";
        return EXIT_DATA;
    }
}
