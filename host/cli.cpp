#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "convert_file.h"
#include "dump.h"
#include "midi_file.h"
#include "plugin_runner.h"
#include "run_clock.h"

namespace {

constexpr int EXIT_DATA = 1;
constexpr int EXIT_USAGE = 2;

struct Diagnostics {
    bool verbose = false;
    bool quiet = false;
    void error(const std::string& text) const { std::cerr << "zorp: " << text << "\n"; }
    void note(const std::string& text) const
    {
        if (!quiet) std::cerr << "zorp: " << text << "\n";
    }
    void detail(const std::string& text) const
    {
        if (verbose && !quiet) std::cerr << "zorp: " << text << "\n";
    }
};

// Reads a whole file, or standard input for "-".
bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    if (path == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Writes to a temporary file beside the target and renames it into place,
// so the target is either the whole new file or untouched.
bool writeOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, bytes)) {
            error = "cannot write to standard output";
            return false;
        }
        return true;
    }
    std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    std::string temp = (dir / ("." + target.filename().string() + ".zorp-XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file in " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) fchmodat(AT_FDCWD, name.data(), 0644, 0);
    if (!ok || std::rename(name.data(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(name.data());
        return false;
    }
    return true;
}

// "2,3" or "2-4" (1-based) as 0-based track indices.
bool parseTracks(const std::vector<std::string>& texts, std::vector<size_t>& out, std::string& error)
{
    for (const std::string& text : texts) {
        std::istringstream in(text);
        std::string part;
        while (std::getline(in, part, ',')) {
            size_t dash = part.find('-');
            try {
                size_t used = 0;
                unsigned long first = std::stoul(part.substr(0, dash), &used);
                unsigned long last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
                if (first < 1 || last < first || last > 65535 || (dash == std::string::npos && used != part.size()))
                    throw std::invalid_argument(part);
                for (unsigned long t = first; t <= last; ++t) out.push_back(t - 1);
            } catch (const std::exception&) {
                error = "bad track list '" + text + "'; give track numbers from 1, like 2,3 or 2-4";
                return false;
            }
        }
    }
    return true;
}

std::vector<std::string> splitNames(const std::vector<std::string>& texts)
{
    std::vector<std::string> names;
    for (const std::string& text : texts) {
        std::istringstream in(text);
        std::string name;
        while (std::getline(in, name, ','))
            if (!name.empty()) names.push_back(name);
    }
    return names;
}

struct ConvertArgs {
    std::string input, output;
    std::vector<std::string> convert, sets, presets, tracks, pluginDirs;
    std::optional<uint32_t> seed;
    bool strict = false, overwrite = false;
    FitOptions fit;
};

// Reads a file into `file`, listing repairs. Returns 0 or an exit status.
int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag)
{
    std::vector<uint8_t> bytes;
    std::string error;
    std::string shown = path == "-" ? "<stdin>" : path;
    if (!readInput(path, bytes, error)) {
        diag.error(error);
        return EXIT_DATA;
    }
    ReadResult read = readMidi(bytes, file, strict);
    for (const std::string& repair : read.repairs) diag.note(shown + ": repaired: " + repair);
    if (!read.ok) {
        diag.error(shown + ": " + read.error);
        return EXIT_DATA;
    }
    return 0;
}

// Builds the chain from --convert (or a preset's "convert"), the presets and --set.
int buildChain(const ConvertArgs& a, std::vector<ConverterSettings>& chain, const Diagnostics& diag)
{
    std::vector<nlohmann::json> presets;
    for (const std::string& path : a.presets) {
        std::ifstream in(path);
        if (!in) {
            diag.error("cannot read preset " + path + ": " + std::strerror(errno));
            return EXIT_USAGE;
        }
        nlohmann::json preset = nlohmann::json::parse(in, nullptr, false);
        if (preset.is_discarded() || !preset.is_object()) {
            diag.error("preset " + path + " is not a JSON object");
            return EXIT_USAGE;
        }
        for (const auto& [key, value] : preset.items())
            if (key != "convert" && key != "description" && !findConverter(key)) {
                diag.error("preset " + path + ": unknown key '" + key + "'; valid: convert, description, " +
                           converterNames());
                return EXIT_USAGE;
            }
        presets.push_back(std::move(preset));
    }
    std::vector<std::string> names = splitNames(a.convert);
    for (auto it = presets.rbegin(); names.empty() && it != presets.rend(); ++it)
        if (it->contains("convert")) {
            const auto& list = (*it)["convert"];
            if (list.is_string()) names = splitNames({list.get<std::string>()});
            else if (list.is_array())
                for (const auto& n : list)
                    if (n.is_string()) names.push_back(n.get<std::string>());
        }
    if (names.empty()) {
        diag.error("no converter given; use --convert NAME[,NAME...] (converters: " + converterNames() + ")");
        return EXIT_USAGE;
    }
    for (const std::string& name : names) {
        const ConverterSpec* spec = findConverter(name);
        if (!spec) {
            diag.error("unknown converter '" + name + "'; valid: " + converterNames());
            return EXIT_USAGE;
        }
        chain.push_back(defaultSettings(*spec));
    }
    for (size_t p = 0; p < presets.size(); ++p)
        for (const auto& [key, value] : presets[p].items()) {
            if (key == "convert" || key == "description") continue;
            // Every object is checked, also for converters not in the chain.
            ConverterSettings probe = defaultSettings(*findConverter(key));
            if (auto error = applyJson(probe, value)) {
                diag.error("preset " + a.presets[p] + ": " + *error);
                return EXIT_USAGE;
            }
            for (ConverterSettings& s : chain)
                if (s.spec->name == key) applyJson(s, value);
        }
    for (const std::string& set : a.sets) {
        size_t dot = set.find('.'), equals = set.find('=');
        if (dot == std::string::npos || equals == std::string::npos || dot > equals) {
            diag.error("bad --set '" + set + "'; write CONVERTER.FIELD=VALUE");
            return EXIT_USAGE;
        }
        std::string converter = set.substr(0, dot);
        std::string field = set.substr(dot + 1, equals - dot - 1), value = set.substr(equals + 1);
        if (!findConverter(converter)) {
            diag.error("unknown converter '" + converter + "' in --set; valid: " + converterNames());
            return EXIT_USAGE;
        }
        bool found = false;
        for (ConverterSettings& s : chain) {
            if (s.spec->name != converter) continue;
            found = true;
            if (auto error = setByName(s, field, value)) {
                diag.error(*error);
                return EXIT_USAGE;
            }
        }
        if (!found) {
            diag.error("--set " + set + ": " + converter + " is not in the chain");
            return EXIT_USAGE;
        }
    }
    return 0;
}

int runConvert(const ConvertArgs& a, const Diagnostics& diag)
{
    ConvertOptions options;
    options.fit = a.fit;
    if (int status = buildChain(a, options.chain, diag)) return status;
    std::string error;
    if (!parseTracks(a.tracks, options.tracks, error)) {
        diag.error(error);
        return EXIT_USAGE;
    }
    if (a.output != "-" && a.input != "-" && !a.overwrite) {
        std::error_code ec;
        if (std::filesystem::equivalent(a.input, a.output, ec)) {
            diag.error("the output " + a.output + " is the input; give --overwrite to replace it");
            return EXIT_USAGE;
        }
    }
    options.pluginDirectories = a.pluginDirs;
    for (const std::string& dir : defaultPluginDirectories()) options.pluginDirectories.push_back(dir);
    setRunClock(a.seed ? *a.seed : realClock());
    diag.detail("clock for the random converters: " + std::to_string(runClock()));

    MidiFile file;
    if (int status = loadMidi(a.input, a.strict, file, diag)) return status;
    std::string shown = a.input == "-" ? "<stdin>" : a.input;
    ConvertReport report = convertFile(file, options);
    for (const std::string& line : report.log) diag.detail(line);
    if (report.failure != ConvertFailure::none) {
        diag.error(shown + ": " + report.error + "; nothing written");
        return report.failure == ConvertFailure::usage ? EXIT_USAGE : EXIT_DATA;
    }
    std::vector<uint8_t> bytes;
    if (auto writeError = writeMidi(file, bytes)) {
        diag.error(shown + ": " + *writeError + "; nothing written");
        return EXIT_DATA;
    }
    if (!writeOutput(a.output, bytes, error)) {
        diag.error(error);
        return EXIT_DATA;
    }
    for (const TrackSummary& s : report.tracks) {
        std::ostringstream line;
        line << "track " << s.track + 1 << ": ";
        if (!s.converted)
            line << "tempo events rewritten";
        else if (!s.rewritten)
            line << s.notes << " notes, unchanged";
        else {
            line << s.notes << " notes; " << s.moved << " moved, " << s.changed << " changed, " << s.added
                 << " added, " << s.removed << " removed; " << s.eventsAdded << " other events added";
            if (s.silentNotes) line << "; " << s.silentNotes << " silent notes (velocity 0) left out";
        }
        if (s.clampedLengths) line << "; " << s.clampedLengths << " note lengths clamped to 65535";
        if (s.retries) line << "; block grown " << s.retries << " times";
        diag.note(line.str());
    }
    diag.note("written to " + (a.output == "-" ? std::string("standard output") : a.output));
    return 0;
}

std::string generalHelp()
{
    return "zorp: applies MIDI-event converters to Standard MIDI Files.\n\n"
           "  zorp convert IN OUT --convert NAME[,NAME...] [options]\n"
           "  zorp dump IN [--tracks LIST]\n"
           "  zorp help [CONVERTER]\n\n"
           "Converters: " +
           converterNames() +
           ".\n"
           "IN and OUT may be '-' for standard input and output. Exit status: 0 done, 1 bad data, 2 bad usage.\n"
           "Notes are paired first note-on with first note-off of the same channel and key.\n"
           "Run 'zorp convert --help' for the options, 'zorp help CONVERTER' for a converter's settings.\n";
}

}  // namespace

static int runCommand(int argc, char** argv);

int runCli(int argc, char** argv)
{
    // Nothing below throws on bad input; this catches what should not happen.
    try {
        return runCommand(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "zorp: internal error: " << e.what() << "\n";
        return EXIT_DATA;
    }
}

static int runCommand(int argc, char** argv)
{
    CLI::App app{"zorp: applies MIDI-event converters to Standard MIDI Files", "zorp"};
    app.require_subcommand(1);
    Diagnostics diag;
    ConvertArgs a;

    CLI::App* convert = app.add_subcommand("convert", "convert IN to OUT through a chain of converters");
    convert->add_option("IN", a.input, "input MIDI file, '-' for standard input")->required();
    convert->add_option("OUT", a.output, "output MIDI file, '-' for standard output")->required();
    convert->add_option("-c,--convert", a.convert, "converters in order, comma-separated");
    convert->add_option("-s,--set", a.sets, "CONVERTER.FIELD=VALUE (repeatable; after presets)");
    convert->add_option("-p,--preset", a.presets, "JSON preset file (repeatable, in order)");
    convert->add_option("-t,--tracks", a.tracks, "tracks to convert, from 1: 2,3 or 2-4 (default all)");
    convert->add_option("--seed", a.seed, "clock value the random converters seed from (default: now)");
    convert->add_flag("--strict", a.strict, "refuse damaged files instead of repairing them");
    convert->add_flag("--overwrite", a.overwrite, "allow OUT to be IN");
    convert->add_option("--plugin-dir", a.pluginDirs, "look for plug-ins here first (repeatable)");
    convert->add_flag("--clamp-lengths", a.fit.clampLengths, "shorten notes longer than 65535 ticks to 65535");
    convert->add_flag("--clamp-tempo", a.fit.clampTempo, "read tempos above 255 beats per minute as 255");
    convert->add_flag("--single-meter", a.fit.singleMeter, "convert with the first meter when the file changes meter");
    convert->add_flag("-v,--verbose", diag.verbose, "more detail on standard error");
    convert->add_flag("-q,--quiet", diag.quiet, "no messages but errors");

    std::string dumpInput;
    std::vector<std::string> dumpTracks;
    bool dumpStrict = false;
    CLI::App* dump = app.add_subcommand("dump", "print the tracks as the converters see them, one record a line");
    dump->add_option("IN", dumpInput, "input MIDI file, '-' for standard input")->required();
    dump->add_option("-t,--tracks", dumpTracks, "tracks to print, from 1");
    dump->add_flag("--strict", dumpStrict, "refuse damaged files instead of repairing them");
    dump->add_flag("-q,--quiet", diag.quiet, "no messages but errors");

    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "general help, or a converter's fields with meaning, unit and default");
    help->add_option("CONVERTER", helpTopic, "a converter name");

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
    if (*convert) return runConvert(a, diag);
    if (*dump) {
        std::vector<size_t> tracks;
        std::string error;
        if (!parseTracks(dumpTracks, tracks, error)) {
            diag.error(error);
            return EXIT_USAGE;
        }
        MidiFile file;
        if (int status = loadMidi(dumpInput, dumpStrict, file, diag)) return status;
        for (size_t t : tracks)
            if (t >= file.trackCount()) {
                diag.error("there is no track " + std::to_string(t + 1));
                return EXIT_USAGE;
            }
        std::ostringstream out;
        std::string dumpError = dumpFile(file, tracks, out);
        std::cout << out.str();
        if (!dumpError.empty()) {
            diag.error(dumpError);
            return EXIT_DATA;
        }
        return 0;
    }
    if (helpTopic.empty()) {
        std::cout << generalHelp();
        return 0;
    }
    const ConverterSpec* spec = findConverter(helpTopic);
    if (!spec) {
        diag.error("unknown converter '" + helpTopic + "'; valid: " + converterNames());
        return EXIT_USAGE;
    }
    std::cout << converterHelp(*spec);
    return 0;
}
