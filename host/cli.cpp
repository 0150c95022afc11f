/*
 * Implements the command line: runCli prepares the outputs and runs runCommand, which parses
 * arguments with CLI11 and dispatches to convert, picture, dump or help. A convert reads the
 * preset files, builds the converter chain from names, presets and --set, and checks how the
 * options combine. It then loads the MIDI file with its events left in the bytes, converts it, and
 * writes the MIDI output and an optional SVG picture, staging the picture so that a failure leaves
 * neither file. Picture draws one or two files without converting, and dump prints their records.
 * Every message goes through one Diagnostics, and failures return 1 for bad data or 2 for bad
 * usage.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "convert_file.h"
#include "dump.h"
#include "midi_file.h"
#include "output_file.h"
#include "picture.h"
#include "piano_roll.h"
#include "plugin_runner.h"
#include "preset.h"
#include "run_clock.h"

// The project's version, from the build.
#ifndef ZORP_VERSION
#define ZORP_VERSION ""
#endif

namespace {

// Exit statuses as the help text lists them: 1 for input that cannot be read, converted or
// written, 2 for a command line that asks for something wrong. runCli also returns EXIT_DATA for
// an unexpected exception.
constexpr int EXIT_DATA = 1;
constexpr int EXIT_USAGE = 2;

// Messages on standard error, each prefixed "zorp: ". One instance is bound to the -v and -q flags
// of every subcommand. Errors always print, -q silences notes and details, and -q wins over -v.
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

// Reads everything from `fd` in large blocks; the size the file reports is
// only a first guess, so a file that grows or shrinks meanwhile reads whole.
constexpr uint64_t DEFAULT_MAX_INPUT = uint64_t(1) << 30;

// Reads all of `fd`, at most `maxBytes` (tooLarge when there is more);
// stops after the first bytes when they are not `magic`, so that a stream
// of something else is not read to its end.
bool readAll(int fd, std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string_view magic, bool& tooLarge)
{
    struct stat st {};
    // Only a regular file's reported size is used; a pipe or terminal starts from a guess of zero
    // and the buffer grows as data arrives.
    size_t guess = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0;
    tooLarge = false;
    bytes.clear();
    // One byte more than expected lets end of file show without growing. A 100000-byte file gets a
    // 100001-byte buffer: the reads fill 100000 and the next returns 0. Small inputs still start
    // at 65536 bytes, and the buffer never exceeds maxBytes + 1, where the extra byte proves the
    // input goes past the limit.
    bytes.resize(std::min<uint64_t>(std::max<size_t>(guess + 1, 1 << 16), maxBytes + 1));
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // A full buffer that already holds maxBytes + 1 bytes means at least one byte lies
            // beyond the limit, so reading stops without draining the rest.
            if (done > maxBytes) {
                tooLarge = true;
                break;
            }
            // Doubling keeps the number of reallocations logarithmic in the input size, still
            // capped at maxBytes + 1.
            bytes.resize(std::min<uint64_t>(bytes.size() * 2, maxBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
        // With an empty magic, std::equal compares nothing and never stops the loop. With "MThd",
        // a stream that starts with other bytes stops after the read that delivers its first four
        // bytes, and what was read so far is returned as success.
        if (done >= magic.size() && !std::equal(magic.begin(), magic.end(), bytes.begin())) break;
    }
    // Drops the unused tail of the buffer and, when tooLarge, the one byte beyond maxBytes.
    bytes.resize(std::min<size_t>(done, size_t(maxBytes)));
    return true;
}

// Reads a whole file, or standard input for "-", of at most `maxBytes`;
// see readAll for `magic`.
bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t maxBytes = DEFAULT_MAX_INPUT, std::string_view magic = {})
{
    // A named file is opened close-on-exec; standard input is used as it is and is never closed
    // below.
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string shown = path == "-" ? std::string("standard input") : path;
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bool tooLarge = false;
    bool ok = readAll(fd, bytes, maxBytes, magic, tooLarge);
    // errno is saved before close, which may change it, so the message names the read's own
    // failure.
    int readErrno = errno;
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) error = "cannot read " + shown + ": " + std::strerror(readErrno);
    // An input over the limit reads without error but is still refused, with a message naming the
    // limit and the option that raises it.
    if (ok && tooLarge)
        error = "cannot read " + shown + ": it is larger than the input limit of " + std::to_string(maxBytes) +
                " bytes (--max-input raises it)";
    return ok && !tooLarge;
}

// "2,3" or "2-4" (1-based) as 0-based track indices.
bool parseTracks(const std::vector<std::string>& texts, std::vector<size_t>& out, std::string& error)
{
    // Each option value may hold several comma-separated parts, and the indices from all values
    // are appended to out in the order given; duplicates such as "2,2" stay.
    for (const std::string& text : texts) {
        if (text.find_first_not_of(" ,") == std::string::npos) {  // would choose nothing, read as every track
            error = "--tracks '" + text + "' names no track; give track numbers from 1, like 2,3 or 2-4";
            return false;
        }
        std::istringstream in(text);
        std::string part;
        // Each part is a number or a range. An empty part, as in "2,,3", makes stoul throw, and
        // the whole list is refused.
        while (std::getline(in, part, ',')) {
            size_t dash = part.find('-');
            try {
                size_t used = 0;
                // stoul reports how many characters it consumed, and for a single number they must
                // be the whole part, so "3x" is refused. stoul itself throws on non-digits and on
                // overflow, and both are caught below.
                unsigned long first = std::stoul(part.substr(0, dash), &used);
                unsigned long last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
                // Track numbers are 1-based and at most 65535. A track 0 or a reversed range like
                // "4-2" throws into the same handler as malformed text.
                if (first < 1 || last < first || last > 65535 || (dash == std::string::npos && used != part.size()))
                    throw std::invalid_argument(part);
                // "2-4" pushes the indices 1, 2 and 3.
                for (unsigned long t = first; t <= last; ++t) out.push_back(t - 1);
            } catch (const std::exception&) {
                error = "bad track list '" + text + "'; give track numbers from 1, like 2,3 or 2-4";
                return false;
            }
        }
    }
    return true;
}

// "the file has 4 tracks (1-4)".
std::string trackCountText(size_t count, bool twoFiles = false)
{
    std::string has = twoFiles ? "the files have at most " : "the file has ";
    // Count 0 gives "the file has no track" and count 1 gives "the file has 1 track (1)". With two
    // files the count is the larger of the two, hence "at most".
    if (count == 0) return (twoFiles ? "the files have" : "the file has") + std::string(" no track");
    if (count == 1) return has + "1 track (1)";
    return has + std::to_string(count) + " tracks (1-" + std::to_string(count) + ")";
}

// An error naming the highest chosen track the file lacks, if any.
std::optional<std::string> missingTrack(const std::vector<size_t>& chosen, size_t count, bool twoFiles = false)
{
    auto highest = std::max_element(chosen.begin(), chosen.end());
    // Only the highest choice is checked. With tracks 2 and 5 (indices 1 and 4) chosen in a
    // 4-track file, the error reads "there is no track 5; the file has 4 tracks (1-4)". An empty
    // choice never fails.
    if (highest == chosen.end() || *highest < count) return std::nullopt;
    return "there is no track " + std::to_string(*highest + 1) + "; " + trackCountText(count, twoFiles);
}

// Flattens repeated --convert values into one ordered list, splitting each value at commas and
// dropping empty pieces, so "quantizer,,doubler" gives two names. The names are not checked here.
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

// Everything the convert subcommand's options fill in. runConvert checks how these fields combine
// before it converts anything.
struct ConvertArgs {
    std::string input, output;
    std::vector<std::string> convert, sets, presets, tracks, pluginDirs;
    std::optional<std::string> channels;  // --channels, for the whole chain
    // Unset means the run clock comes from the real clock.
    std::optional<uint32_t> seed;
    bool strict = false, overwrite = false, wholeTracks = false;
    // Filled by --clamp-lengths, --clamp-tempo and --single-meter.
    FitOptions fit;
    int64_t maxGrowth = 64;  // --max-growth
    uint64_t maxInput = DEFAULT_MAX_INPUT;  // --max-input
    std::string picture, bars;          // --picture, --bars
    std::optional<size_t> pictureTrack;  // --picture-track, from 1
};

// Options of the picture subcommand. files holds the positional arguments, and the last one is the
// output.
struct PictureArgs {
    std::vector<std::string> files;  // IN [IN2] OUT
    std::vector<std::string> tracks;
    std::string bars;
    bool strict = false;
};

// Reads a file into `file`, listing repairs. Returns 0 or an exit status.
int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag,
             TrackEvents events = TrackEvents::decoded, uint64_t maxInput = DEFAULT_MAX_INPUT)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // Standard input is shown as <stdin> in messages.
    std::string shown = path == "-" ? "<stdin>" : path;
    // The "MThd" magic makes readInput stop early on a stream that does not begin like a MIDI
    // file, instead of reading all of it.
    if (!readInput(path, bytes, error, maxInput, "MThd")) {
        diag.error(error);
        return EXIT_DATA;
    }
    ReadResult read = readMidi(bytes, file, strict, events);
    // A file mended in many places: the first lines say enough.
    constexpr size_t SHOWN_REPAIRS = 20;
    // Repairs are listed even when the read then fails. For example, 25 repairs print 20 lines and
    // then "5 more repairs".
    for (size_t i = 0; i < std::min(read.repairs.size(), SHOWN_REPAIRS); ++i)
        diag.note(shown + ": repaired: " + read.repairs[i]);
    if (read.repairs.size() > SHOWN_REPAIRS)
        diag.note(shown + ": " + std::to_string(read.repairs.size() - SHOWN_REPAIRS) + " more repairs");
    if (!read.ok) {
        diag.error(shown + ": " + read.error);
        return EXIT_DATA;
    }
    return 0;
}

// Reads and checks a preset file (see parsePreset).
std::optional<std::string> readPreset(const std::string& path, nlohmann::json& preset)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // readInput's message reads "cannot read PATH: reason". Only the part after its last ": " is
    // kept and prefixed again, giving "cannot read preset PATH: reason".
    if (!readInput(path, bytes, error)) return "cannot read preset " + path + ": " + error.substr(error.rfind(": ") + 2);
    return parsePreset(path, std::string(bytes.begin(), bytes.end()), preset);
}

// Builds the chain from --convert (or a preset's "convert"), the presets and --set.
int buildChain(const ConvertArgs& a, std::vector<ConverterSettings>& chain, const Diagnostics& diag)
{
    // The order matters. All presets are read and checked first, then the converter names are
    // chosen and the chain is filled with defaults. The presets are applied in command-line order,
    // and --set comes last, so a --set wins over any preset.
    std::vector<nlohmann::json> presets;
    std::vector<std::string> names = splitNames(a.convert);
    // Names given with --convert override every preset's "convert".
    bool namedOnCommandLine = !names.empty();
    for (const std::string& path : a.presets) {
        nlohmann::json preset;
        std::vector<std::string> presetNames;
        // A preset is refused when it cannot be read or parsed, or when its converter list is bad.
        // presetChain runs only after readPreset returned no error.
        if (auto error = readPreset(path, preset); error || (error = presetChain(path, preset, presetNames))) {
            diag.error(*error);
            return EXIT_USAGE;
        }
        if (!namedOnCommandLine && !presetNames.empty()) names = presetNames;  // the last preset's "convert" wins
        presets.push_back(std::move(preset));
    }
    if (names.empty()) {
        diag.error("no converter given; use --convert NAME[,NAME...] (converters: " + converterNames() + ")");
        return EXIT_USAGE;
    }
    for (const std::string& name : names) {
        const ConverterInfo* info = findConverter(name);
        if (!info) {
            diag.error("unknown converter '" + name + "'; valid: " + converterNames());
            return EXIT_USAGE;
        }
        // One settings entry per name, so a converter named twice appears twice in the chain.
        chain.push_back(defaultSettings(*info));
    }
    for (size_t p = 0; p < presets.size(); ++p)
        if (auto error = applyPreset(a.presets[p], presets[p], chain)) {
            diag.error(*error);
            return EXIT_USAGE;
        }
    for (const std::string& set : a.sets) {
        // For "quantizer.startGrid=5", dot is 9 and equals is 19, giving the converter
        // "quantizer", the field "startGrid" and the value "5". The split is at the first '.' and
        // the first '=', so the value may contain either. "a=b.c" is refused because its dot
        // follows the equals sign.
        size_t dot = set.find('.'), equals = set.find('=');
        if (dot == std::string::npos || equals == std::string::npos || dot > equals) {
            diag.error("bad --set '" + set + "'; write CONVERTER.FIELD=VALUE");
            return EXIT_USAGE;
        }
        std::string converter = set.substr(0, dot);
        std::string field = set.substr(dot + 1, equals - dot - 1), value = set.substr(equals + 1);
        // An unknown converter and a known converter missing from the chain get different
        // messages.
        if (!findConverter(converter)) {
            diag.error("unknown converter '" + converter + "' in --set; valid: " + converterNames());
            return EXIT_USAGE;
        }
        bool found = false;
        // Every instance of the named converter in the chain gets the value.
        for (ConverterSettings& s : chain) {
            if (s.info->name != converter) continue;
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

// Random converters draw from the run's clock; the title names it so the
// picture can be made again.
bool drawsRandomly(const std::vector<ConverterSettings>& chain)
{
    // The match is by exact name: only the articulator, doubler and roller add the seed to the
    // title.
    return std::any_of(chain.begin(), chain.end(), [](const ConverterSettings& s) {
        return s.info->name == "articulator" || s.info->name == "doubler" || s.info->name == "roller";
    });
}

// The picture of a conversion: the chosen track, or every converted track
// that holds notes (all converted tracks when none does).
int drawConversion(const MidiFile& file, const ConvertReport& report, const std::vector<ConverterSettings>& chain,
                   const ConvertArgs& a, const BarRange& bars, const std::string& title, std::vector<uint8_t>& svg,
                   const Diagnostics& diag)
{
    std::vector<const TrackSummary*> chosen;
    // With --picture-track only that track is drawn, compared 1-based against the summary's
    // 0-based index. Otherwise each converted track with notes before or after is drawn.
    for (const TrackSummary& s : report.tracks)
        if (s.converted && (a.pictureTrack ? s.track + 1 == *a.pictureTrack : holdsNotes(s.before) || holdsNotes(s.after)))
            chosen.push_back(&s);
    // The fallback draws every converted track when no track holds notes. It never applies with
    // --picture-track, so a chosen track that was not converted leaves the list empty and is
    // refused below.
    for (const TrackSummary& s : report.tracks)
        if (chosen.empty() && !a.pictureTrack && s.converted) chosen.push_back(&s);
    if (chosen.empty()) {
        diag.error("--picture: no converted track to draw; nothing written");
        return EXIT_USAGE;
    }
    RollOptions roll;
    // The meter comes from the first chosen track only.
    roll.timeSig = pictureMeter(file, chosen.front()->track);
    roll.division = file.division;
    roll.bars = bars;
    // The seed shown is the runClock value that runConvert set from --seed or from the real clock.
    roll.title = {title, describeChain(chain) + (drawsRandomly(chain) ? " · seed " + std::to_string(runClock()) : "")};
    roll.controllers = followedControllers(chain);
    std::vector<RollTrack> tracks;
    for (const TrackSummary* s : chosen)
        tracks.push_back({trackHeading(file, s->track, &s->before, s->after), s->before, s->after, true});
    std::string text;
    if (auto error = drawPianoRoll(tracks, roll, text)) {
        diag.error("--picture: " + *error + "; nothing written");
        return EXIT_USAGE;
    }
    svg.assign(text.begin(), text.end());
    return 0;
}

// zorp picture IN [IN2] OUT.svg: one file, or two as before and after.
int runPicture(const PictureArgs& p, const Diagnostics& diag)
{
    std::string error;
    // expected(1, 3) lets a single file through so that this message can say the output is
    // missing. required() guarantees there is at least one file.
    if (p.files.size() < 2) {
        diag.error("picture " + p.files.front() + ": the output file is missing; write zorp picture IN [IN2] OUT.svg");
        return EXIT_USAGE;
    }
    BarRange bars;
    // --bars is parsed before any file is read.
    if (!p.bars.empty())
        if (auto barError = parseBarRange(p.bars, bars)) {
            diag.error(*barError);
            return EXIT_USAGE;
        }
    std::vector<size_t> chosen;
    if (!parseTracks(p.tracks, chosen, error)) {
        diag.error(error);
        return EXIT_USAGE;
    }
    const std::string& output = p.files.back();
    std::vector<std::string> inputs(p.files.begin(), p.files.end() - 1);
    // At most one of the inputs can come from standard input.
    if (std::count(inputs.begin(), inputs.end(), "-") > 1) {
        diag.error("only one input can be standard input");
        return EXIT_USAGE;
    }
    // An output that outputReplacesInput finds to replace an input is refused before anything is
    // read.
    for (const std::string& input : inputs)
        if (outputReplacesInput(input, output)) {
            diag.error("the picture " + output + " would replace the input; give it another name");
            return EXIT_USAGE;
        }
    std::vector<MidiFile> files(inputs.size());
    std::vector<std::vector<std::vector<Event>>> lists(inputs.size());
    std::vector<std::string> shown;
    for (size_t i = 0; i < inputs.size(); ++i) {
        shown.push_back(inputs[i] == "-" ? "<stdin>" : inputs[i]);
        // Unlike runConvert, this reads with events decoded, and readTrackLists then gives one
        // event list per track.
        if (int status = loadMidi(inputs[i], p.strict, files[i], diag)) return status;
        // The picture's time axis needs ticks per quarter note, so SMPTE-timed files are refused.
        if (files[i].smpte()) {
            diag.error(shown[i] + ": the picture needs ticks per quarter note, and the file counts SMPTE time");
            return EXIT_DATA;
        }
        if (auto listError = readTrackLists(files[i], lists[i])) {
            diag.error(shown[i] + ": " + *listError);
            return EXIT_DATA;
        }
    }
    // Two inputs are drawn as before and after, and their divisions must match to share one time
    // axis.
    bool compare = files.size() == 2;
    if (compare && files[0].division != files[1].division) {
        diag.error("the two files count time differently (" + std::to_string(files[0].division) + " and " +
                   std::to_string(files[1].division) + " ticks per quarter note); they cannot share a time axis");
        return EXIT_DATA;
    }
    size_t count = 0;
    // The track count is the larger of the files' counts, so a track present in only one file can
    // still be chosen.
    for (const MidiFile& f : files) count = std::max(count, f.trackCount());
    // A track that one file lacks reads as an empty list. The static empty vector outlives every
    // reference returned.
    auto listOf = [&](size_t file, size_t t) -> const std::vector<Event>& {
        static const std::vector<Event> none;
        return t < lists[file].size() ? lists[file][t] : none;
    };
    // Chosen tracks are checked against the larger count. The file's name is prefixed only when a
    // single file is drawn.
    if (auto missing = missingTrack(chosen, count, compare)) {
        diag.error((compare ? std::string() : shown[0] + ": ") + *missing);
        return EXIT_USAGE;
    }
    // The default choice is each track with notes in the first or last file (the same file when
    // only one is given), or else every track.
    if (chosen.empty()) {
        for (size_t t = 0; t < count; ++t)
            if (holdsNotes(listOf(0, t)) || holdsNotes(listOf(files.size() - 1, t))) chosen.push_back(t);
        for (size_t t = 0; chosen.empty() && t < count; ++t) chosen.push_back(t);
    }
    // Reached only when the files hold no track at all.
    if (chosen.empty()) {
        diag.error(shown.back() + ": the file has no track to draw");
        return EXIT_DATA;
    }

    // Names and the meter come from the newer file where it has the track.
    auto holder = [&](size_t t) -> const MidiFile& { return t < files.back().trackCount() ? files.back() : files.front(); };
    RollOptions roll;
    roll.timeSig = pictureMeter(holder(chosen.front()), chosen.front());
    // Both divisions are equal by now, so the first file's serves.
    roll.division = files.front().division;
    roll.bars = bars;
    roll.title = {compare ? shown[0] + " → " + shown[1] : shown[0]};
    // There is no chain here, so followedControllers gets an empty one.
    roll.controllers = followedControllers({});
    std::vector<RollTrack> tracks;
    for (size_t t : chosen) {
        const std::vector<Event>& after = listOf(files.size() - 1, t);
        const std::vector<Event>& before = listOf(0, t);
        // With one file, no before pointer and an empty before list are passed, so only that one
        // state is drawn. With two files, the first is before and the second is after.
        tracks.push_back({trackHeading(holder(t), t, compare ? &before : nullptr, after),
                          compare ? before : std::vector<Event>{}, after, compare});
    }
    std::string text;
    // A drawing error returns the usage status, and nothing is written.
    if (auto drawError = drawPianoRoll(tracks, roll, text)) {
        diag.error(*drawError + "; nothing written");
        return EXIT_USAGE;
    }
    if (!writeOutput(output, std::vector<uint8_t>(text.begin(), text.end()), error)) {
        diag.error(error);
        return EXIT_DATA;
    }
    // An output of "-" is named as standard output in the note.
    diag.note("picture written to " + (output == "-" ? std::string("standard output") : output));
    return 0;
}

// counted(0, "note") gives "no notes", counted(1, "note") gives "1 note", and counted(3, "note")
// gives "3 notes".
std::string counted(size_t n, const std::string& what)
{
    return (n == 0 ? std::string("no") : std::to_string(n)) + " " + what + (n == 1 ? "" : "s");
}

// "3 moved, 2 added": the counts that are not zero.
std::string noteChanges(const TrackSummary& s)
{
    std::string text;
    auto add = [&](size_t n, const char* what) {
        // Zero counts are skipped and the rest are joined with ", ", so 3 moved and 2 added give
        // "3 moved, 2 added".
        if (n) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(s.moved, "moved");
    add(s.changed, "changed in length or velocity");
    add(s.added, "added");
    add(s.removed, "removed");
    return text.empty() ? "none moved, changed, added or removed" : text;
}

// The channels some converter of the chain converts.
uint16_t chainChannels(const ConvertOptions& options)
{
    uint16_t all = 0;
    // For each converter, its own channels are used if set, else --channels, else the converter's
    // default. The masks of all converters are or-ed together.
    for (const ConverterSettings& s : options.chain)
        all |= s.channels.value_or(options.channels.value_or(s.info->defaultChannels));
    return all;
}

// One track's summary in a musician's words; how the host got there only
// with -v.
std::string summaryLine(const TrackSummary& s, uint16_t chainChannels, bool verbose)
{
    std::ostringstream line;
    line << "track " << s.track + 1;
    // With a nonzero mask, popcount picks the wording: a single set bit reads ", channel", more
    // read ", channels".
    if (s.channels) line << (std::popcount(s.channels) == 1 ? ", channel " : ", channels ") << channelListText(s.channels);
    line << ": ";
    // The cases are tried in order: a track not chosen; a track with notes but none on the chain's
    // channels, which names those channels; a track left as it was; and a rewritten track with its
    // note changes.
    if (!s.converted)
        line << "not chosen; its tempo events rewritten to the new tempo map";
    else if (!s.rewritten && !s.channels && s.notes)
        line << counted(s.notes, "note") << ", none on the channels the chain converts ("
             << channelListText(chainChannels) << "); unchanged";
    else if (!s.rewritten)
        line << counted(s.notes, "note") << ", unchanged";
    else {
        line << counted(s.notes, "note") << ": " << noteChanges(s);
        if (s.eventsAdded)
            line << "; " << counted(size_t(std::labs(s.eventsAdded)), "other event")
                 << (s.eventsAdded > 0 ? " added" : " removed");
        if (s.silentNotes) line << "; " << counted(s.silentNotes, "silent note") << " (velocity 0) left out";
    }
    // These remarks are appended whichever case applied above.
    if (s.repeatsRemoved) line << "; " << s.repeatsRemoved << " removed as repeats by the quantizer";
    if (s.clampedLengths) line << "; " << counted(s.clampedLengths, "note") << " shortened to 65535 ticks";
    if (s.keptAside)
        line << "; " << s.keptAside << " kept aside (too long or too fast for a record; written back as read)";
    // The number of times the block grew is shown only with -v.
    if (verbose && s.retries) line << "; block grown " << s.retries << " times";
    return line.str();
}

int runConvert(const ConvertArgs& a, const Diagnostics& diag)
{
    // Option checks come before the input is read, so a bad option fails early; only the track
    // counts have to wait for the loaded file.
    ConvertOptions options;
    options.fit = a.fit;
    options.wholeTracks = a.wholeTracks;
    options.maxGrowth = a.maxGrowth;
    if (int status = buildChain(a, options.chain, diag)) return status;
    if (a.channels) {
        uint16_t mask = 0;
        // The parsed list becomes a 16-bit mask used for the whole chain, unless a converter's own
        // channels override it.
        if (auto channelError = parseChannelList(*a.channels, mask)) {
            diag.error("--channels '" + *a.channels + "': " + *channelError);
            return EXIT_USAGE;
        }
        options.channels = mask;
    }
    std::string error;
    if (!parseTracks(a.tracks, options.tracks, error)) {
        diag.error(error);
        return EXIT_USAGE;
    }
    BarRange bars;
    // --bars and --picture-track only shape the picture, so without --picture they are errors
    // rather than being ignored.
    if (!a.bars.empty() && a.picture.empty()) {
        diag.error("--bars chooses what the picture shows; give --picture OUT.svg too");
        return EXIT_USAGE;
    }
    if (a.pictureTrack && a.picture.empty()) {
        diag.error("--picture-track chooses what the picture shows; give --picture OUT.svg too");
        return EXIT_USAGE;
    }
    if (!a.picture.empty()) {
        if (!a.bars.empty())
            if (auto barError = parseBarRange(a.bars, bars)) {
                diag.error(*barError);
                return EXIT_USAGE;
            }
        // The MIDI output and the picture cannot both go to standard output.
        if (a.picture == "-" && a.output == "-") {
            diag.error("the MIDI output already goes to standard output; give the picture a file name");
            return EXIT_USAGE;
        }
        // The picture may neither collide with the MIDI output nor replace the input; the message
        // says which one.
        bool onOutput = outputsCollide(a.picture, a.output);
        if (onOutput || outputReplacesInput(a.input, a.picture)) {
            diag.error("the picture " + a.picture + " would replace the " + (onOutput ? "output" : "input") +
                       "; give it another name");
            return EXIT_USAGE;
        }
        // A picture track must be 1 or more and, when --tracks was given, among the chosen tracks;
        // that list is 0-based, hence the - 1. Whether the track exists in the file is checked
        // after loading.
        if (a.pictureTrack && (*a.pictureTrack < 1 || (!options.tracks.empty() &&
                                                        std::find(options.tracks.begin(), options.tracks.end(),
                                                                  *a.pictureTrack - 1) == options.tracks.end()))) {
            diag.error("--picture-track " + std::to_string(*a.pictureTrack) + " is not among the converted tracks");
            return EXIT_USAGE;
        }
        // keepLists is set only when a picture will be drawn.
        options.keepLists = true;
    }
    // The output may be the input only with --overwrite, and the message notes when the input is
    // standard input.
    if (!a.overwrite && outputReplacesInput(a.input, a.output)) {
        diag.error("the output " + a.output + " is the input" + (a.input == "-" ? " (standard input)" : "") +
                   "; give --overwrite to replace it");
        return EXIT_USAGE;
    }
    options.countChanges = !diag.quiet;  // the summary is not shown
    options.pluginDirectories = a.pluginDirs;
    // Directories from --plugin-dir come first, then the default ones.
    for (const std::string& dir : defaultPluginDirectories()) options.pluginDirectories.push_back(dir);
    // The clock is set once before converting, so every converter in the run reads the same value,
    // which -v prints.
    setRunClock(a.seed ? *a.seed : realClock());
    diag.detail("clock for the random converters: " + std::to_string(runClock()));

    MidiFile file;
    // The conversion walks each track once: the events stay in the file's bytes.
    if (int status = loadMidi(a.input, a.strict, file, diag, TrackEvents::leftInBytes, a.maxInput)) return status;
    std::string shown = a.input == "-" ? "<stdin>" : a.input;
    if (!a.picture.empty() && file.smpte()) {
        diag.error(shown + ": the picture needs ticks per quarter note, and the file counts SMPTE time; nothing written");
        return EXIT_DATA;
    }
    // The track list can only be checked against the file once it has been read.
    if (auto missing = missingTrack(options.tracks, file.trackCount())) {
        diag.error(shown + ": " + *missing);
        return EXIT_USAGE;
    }
    // Checked here against the file; earlier checks only compared the track with --tracks.
    if (a.pictureTrack && *a.pictureTrack > file.trackCount()) {
        diag.error("--picture-track " + std::to_string(*a.pictureTrack) + ": there is no such track; " +
                   trackCountText(file.trackCount()));
        return EXIT_USAGE;
    }
    // The report's log lines are shown only with -v. A failure gives the usage or data status that
    // the report chose.
    ConvertReport report = convertFile(file, options);
    for (const std::string& line : report.log) diag.detail(line);
    if (report.failure != ConvertFailure::none) {
        diag.error(shown + ": " + report.error + "; nothing written");
        return report.failure == ConvertFailure::usage ? EXIT_USAGE : EXIT_DATA;
    }
    std::vector<uint8_t> bytes;
    // The whole output is encoded in memory before any file is touched.
    if (auto writeError = writeMidi(file, bytes)) {
        diag.error(shown + ": " + *writeError + "; nothing written");
        return EXIT_DATA;
    }
    std::vector<uint8_t> svg;
    if (!a.picture.empty()) {
        std::string title = shown + " → " + (a.output == "-" ? std::string("<stdout>") : a.output);
        if (auto readError = readEventsBack(file)) {  // the picture reads names and meters from the events
            diag.error(shown + ": " + *readError + "; nothing written");
            return EXIT_DATA;
        }
        if (int status = drawConversion(file, report, options.chain, a, bars, title, svg, diag)) return status;
    }
    // The picture is staged before the MIDI output is written and renamed
    // into place after it, so a picture that cannot be written leaves
    // neither file behind.
    PendingOutput stagedPicture;
    if (!svg.empty() && !stageOutput(a.picture, svg, stagedPicture, error)) {
        diag.error(error + "; nothing written");
        return EXIT_DATA;
    }
    if (!writeOutput(a.output, bytes, error)) {
        // A failed MIDI write discards the staged picture.
        discardOutput(stagedPicture);
        diag.error(error + "; nothing written");
        return EXIT_DATA;
    }
    // Committing the picture can still fail after the MIDI output is in place, and the message
    // says so.
    if (!svg.empty() && !commitOutput(stagedPicture, error)) {
        diag.error(error + " (the MIDI output was written)");
        return EXIT_DATA;
    }
    // The per-track summary comes only after both files are written, and -q silences it.
    for (const TrackSummary& s : report.tracks) diag.note(summaryLine(s, chainChannels(options), diag.verbose));
    diag.note("written to " + (a.output == "-" ? std::string("standard output") : a.output));
    if (!svg.empty()) diag.note("picture written to " + (a.picture == "-" ? std::string("standard output") : a.picture));
    return 0;
}

// The convert subcommand's help footer, explaining which channels each converter converts and what
// the summary lines mean.
const char* const CHANNELS_HELP = R"(Channels and tracks:
  By default each MIDI channel of a track is converted as a part of its own: to a
  musician one channel is one part. A format-0 file holds every part in one track,
  and a converter that judged one channel's notes by another's (is this note free?
  is that a repeat? where does the phrase start?) would damage the music.
  Each converter converts its own channels unless told: the roller only channel 10
  (General MIDI drums), the doubler every channel but 10, the others all 16.
  --channels LIST sets them for the whole chain; --set CONV.channels=LIST, or
  "channels" in a preset, for one converter, and wins over --channels.
  --whole-tracks hands each converter the channels of a track it converts as one
  list, for music in which the channels of a track play one part together.

Summary:
  Per converted track, the channels converted and how many notes were moved (the
  start changed), changed (in length or velocity), added and removed; notes kept
  aside (too long or too fast for a record) are written back as read. -v adds
  how the conversion went.)";

// An empty ZORP_VERSION, the fallback when the build sets none, prints "(version not set)".
std::string versionText()
{
    std::string version = ZORP_VERSION;
    return "zorp " + (version.empty() ? std::string("(version not set)") : version);
}

// Printed by "zorp help" with no converter named. The converter list comes from converterNames().
std::string generalHelp()
{
    return "zorp: applies MIDI-event converters to Standard MIDI Files.\n\n"
           "  zorp convert IN OUT --convert NAME[,NAME...] [options]\n"
           "  zorp dump IN [--tracks LIST]\n"
           "  zorp picture IN [IN2] OUT.svg [--tracks LIST] [--bars 9-16]\n"
           "  zorp help [CONVERTER]\n"
           "  zorp --version\n\n"
           "Converters: " +
           converterNames() +
           ".\n"
           "IN and OUT may be '-' for standard input and output. Exit status: 0 done, 1 bad data, 2 bad usage.\n"
           "Notes are paired first note-on with first note-off of the same channel and key.\n"
           "Each MIDI channel of a track is converted as a part of its own ('zorp convert --help' says why).\n"
           "Run 'zorp convert --help' for the options, 'zorp help CONVERTER' for a converter's settings.\n";
}

}  // namespace

// Declared ahead so that runCli can wrap it; it is local to this file.
static int runCommand(int argc, char** argv);

int runCli(int argc, char** argv)
{
    prepareOutputs();
    // Nothing below throws on bad input; this catches what should not happen.
    try {
        // The return value of runCommand is the process's exit status.
        return runCommand(argc, argv);
    } catch (const std::exception& e) {
        // Any exception from a command is reported as an internal error with the data status.
        std::cerr << "zorp: internal error: " << e.what() << "\n";
        return EXIT_DATA;
    }
}

static int runCommand(int argc, char** argv)
{
    CLI::App app{"zorp: applies MIDI-event converters to Standard MIDI Files", "zorp"};
    // Exactly one subcommand is required, and CLI11 refuses none or several.
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText(), "print the version and exit");
    app.footer(R"(Examples:
  zorp convert song.mid tight.mid -c quantizer                 starts to sixteenths or their triplets
  zorp convert song.mid out.mid -c quantizer,articulator --set quantizer.startGrid=5 --seed 7
  zorp convert song.mid out.mid -p examples/presets/snare_rolls.json --tracks 10
  zorp convert song.mid out.mid -c smoother --picture changes.svg --bars 1-8
  zorp dump song.mid --tracks 2                                  the records a converter sees
  zorp help quantizer                                            its fields, units and defaults

Converters: quantizer, doubler, roller, phraser, articulator, smoother.
Exit status: 0 done, 1 bad data, 2 bad usage. Nothing is written on error.)");
    // One Diagnostics and one ConvertArgs are bound to the options below and read after parsing.
    Diagnostics diag;
    ConvertArgs a;

    CLI::App* convert = app.add_subcommand("convert", "convert IN to OUT through a chain of converters");
    convert->add_option("IN", a.input, "input MIDI file, '-' for standard input")->required();
    convert->add_option("OUT", a.output, "output MIDI file, '-' for standard output")->required();
    convert->add_option("-c,--convert", a.convert, "converters in order, comma-separated");
    convert->add_option("-s,--set", a.sets, "CONVERTER.FIELD=VALUE (repeatable; after presets)");
    convert->add_option("-p,--preset", a.presets, "JSON preset file (repeatable, in order)");
    convert->add_option("-t,--tracks", a.tracks, "tracks to convert, from 1: 2,3 or 2-4 (default all)");
    convert->add_option("--channels", a.channels,
                        "channels every converter converts, from 1: 10 or 1-9,11-16 (default: each converter's own; "
                        "CONV.channels wins)");
    convert->add_flag("--whole-tracks", a.wholeTracks,
                      "hand each converter a track's channels together as one list, not each channel alone");
    convert->add_option("--seed", a.seed, "clock value the random converters seed from (default: now)");
    convert->add_flag("--strict", a.strict, "refuse damaged files instead of repairing them");
    convert->add_flag("--overwrite", a.overwrite, "allow OUT to be IN");
    convert->add_option("--plugin-dir", a.pluginDirs, "look for plug-ins here first (repeatable)");
    convert->add_flag("--clamp-lengths", a.fit.clampLengths,
                      "shorten notes longer than 65535 ticks to 65535 (otherwise kept aside, or refused when a "
                      "converter reads note lengths)");
    convert->add_flag("--clamp-tempo", a.fit.clampTempo,
                      "read tempos above 255 beats per minute as 255 (otherwise kept aside, or refused when a "
                      "converter reads the tempo)");
    // CLI11 checks the ranges: --max-input must be positive, and --max-growth must be 1 to
    // 1048576.
    convert->add_option("--max-input", a.maxInput, "the largest input read, in bytes (default 1073741824, 1 GiB)")
        ->check(CLI::PositiveNumber);
    convert->add_option("--max-growth", a.maxGrowth,
                        "the converted file may hold this many times the input's records, plus 1048576 (default 64)")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 20));
    convert->add_flag("--single-meter", a.fit.singleMeter,
                      "convert the whole song with its first meter (default: meter region by meter region)");
    convert->add_option("--picture", a.picture, "also draw the converted tracks before and after as an SVG piano roll");
    convert->add_option("--picture-track", a.pictureTrack, "draw only this track (from 1; default: converted tracks with notes)");
    convert->add_option("--bars", a.bars, "the bars the picture shows, from 1: 9-16 or 9 (default: all)");
    convert->add_flag("-v,--verbose", diag.verbose, "more detail on standard error");
    convert->add_flag("-q,--quiet", diag.quiet, "no messages but errors");
    convert->footer(CHANNELS_HELP);

    std::string dumpInput;
    std::vector<std::string> dumpTracks;
    bool dumpStrict = false;
    CLI::App* dump = app.add_subcommand("dump", "print the tracks as the converters see them, one record a line");
    dump->add_option("IN", dumpInput, "input MIDI file, '-' for standard input")->required();
    dump->add_option("-t,--tracks", dumpTracks, "tracks to print, from 1");
    dump->add_flag("--strict", dumpStrict, "refuse damaged files instead of repairing them");
    dump->add_flag("-q,--quiet", diag.quiet, "no messages but errors");

    PictureArgs pictureArgs;
    CLI::App* picture =
        app.add_subcommand("picture", "draw IN as an SVG piano roll, or IN before and IN2 after, without converting");
    picture->add_option("FILES", pictureArgs.files, "IN [IN2] OUT.svg; '-' reads standard input or writes standard output")
        ->required()
        ->expected(1, 3);  // one file alone is answered with what is missing
    picture->add_option("-t,--tracks", pictureArgs.tracks, "tracks to draw, from 1 (default: those with notes)");
    picture->add_option("--bars", pictureArgs.bars, "the bars to show, from 1: 9-16 or 9 (default: all)");
    picture->add_flag("--strict", pictureArgs.strict, "refuse damaged files instead of repairing them");
    picture->add_flag("-q,--quiet", diag.quiet, "no messages but errors");

    std::string helpTopic;
    CLI::App* help = app.add_subcommand(
        "help", "general help, or what a converter does at its defaults, on which channels, and its fields");
    help->add_option("CONVERTER", helpTopic, "a converter name");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive as a ParseError with exit code 0, and app.exit prints
        // them.
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return 0;
        }
        // Every other parse error is a usage error.
        std::cerr << "zorp: " << e.what() << "\n(run 'zorp help' for usage)\n";
        return EXIT_USAGE;
    }
    // Dispatch by subcommand; help is reached when none of the others was chosen.
    if (*convert) return runConvert(a, diag);
    if (*picture) return runPicture(pictureArgs, diag);
    if (*dump) {
        std::vector<size_t> tracks;
        std::string error;
        // The dump's track list is checked before the file is read.
        if (!parseTracks(dumpTracks, tracks, error)) {
            diag.error(error);
            return EXIT_USAGE;
        }
        MidiFile file;
        if (int status = loadMidi(dumpInput, dumpStrict, file, diag)) return status;
        if (auto missing = missingTrack(tracks, file.trackCount())) {
            diag.error((dumpInput == "-" ? std::string("<stdin>") : dumpInput) + ": " + *missing);
            return EXIT_USAGE;
        }
        std::ostringstream out;
        std::string dumpError = dumpFile(file, tracks, out);
        // Whatever dumpFile produced is printed even when it then reports an error.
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
    const ConverterInfo* info = findConverter(helpTopic);
    // An unknown converter name after help is a usage error.
    if (!info) {
        diag.error("unknown converter '" + helpTopic + "'; valid: " + converterNames());
        return EXIT_USAGE;
    }
    std::cout << converterHelp(*info);
    return 0;
}
