#include "convert_command.h"

#include <algorithm>

#include "convert_file.h"
#include "output_file.h"
#include "picture_command.h"
#include "plugin_runner.h"
#include "run_clock.h"
#include "settings.h"
#include "summary_text.h"
#include "track_choice.h"

namespace {

// Sets the chain, the chain's channels and the tracks from the arguments.
// Returns 0, or EXIT_USAGE after reporting a bad chain, channel list or
// track list.
int readChainAndTracks(const ConvertArgs& a, ConvertOptions& options, const Diagnostics& diag)
{
    if (auto error = buildChain(a.chain, options.chain)) return diag.usageError(*error);
    if (a.channels) {
        uint16_t mask = 0;
        if (auto error = parseChannelList(*a.channels, mask))
            return diag.usageError("--channels '" + *a.channels + "': " + *error);
        options.channels = mask;
    }
    std::string error;
    if (!parseTracks(a.tracks, options.tracks, error)) return diag.usageError(error);
    return 0;
}

// Whether `pictureTrack` (from 1) is among the chosen `tracks` (0-based;
// empty: every track).
bool amongTracks(size_t pictureTrack, const std::vector<size_t>& tracks)
{
    return pictureTrack >= 1 &&
           (tracks.empty() || std::find(tracks.begin(), tracks.end(), pictureTrack - 1) != tracks.end());
}

// Checks --picture, --picture-track and --bars against each other, the
// files and the chosen `tracks`, and reads the bar range. Returns 0, or
// EXIT_USAGE after reporting the first that is wrong.
int readPictureOptions(const ConvertArgs& a, const std::vector<size_t>& tracks, BarRange& bars,
                       const Diagnostics& diag)
{
    if (!a.bars.empty() && a.picture.empty())
        return diag.usageError("--bars chooses what the picture shows; give --picture OUT.svg too");
    if (a.pictureTrack && a.picture.empty())
        return diag.usageError("--picture-track chooses what the picture shows; give --picture OUT.svg too");
    if (a.picture.empty()) return 0;
    if (!a.bars.empty())
        if (auto error = parseBarRange(a.bars, bars)) return diag.usageError(*error);
    if (a.picture == "-" && a.output == "-")
        return diag.usageError("the MIDI output already goes to standard output; give the picture a file name");
    bool onOutput = outputsCollide(a.picture, a.output);
    if (onOutput || outputReplacesInput(a.input, a.picture))
        return diag.usageError("the picture " + a.picture + " would replace the " + (onOutput ? "output" : "input") +
                               "; give it another name");
    if (a.pictureTrack && !amongTracks(*a.pictureTrack, tracks))
        return diag.usageError("--picture-track " + std::to_string(*a.pictureTrack) +
                               " is not among the converted tracks");
    return 0;
}

// The conversion's options and the picture's bars from the arguments.
// Returns 0, or EXIT_USAGE after reporting the first argument that is wrong
// or clashes with another.
int readConvertArgs(const ConvertArgs& a, ConvertOptions& options, BarRange& bars, const Diagnostics& diag)
{
    if (int status = readChainAndTracks(a, options, diag)) return status;
    if (int status = readPictureOptions(a, options.tracks, bars, diag)) return status;
    if (!a.overwrite && outputReplacesInput(a.input, a.output))
        return diag.usageError("the output " + a.output + " is the input" +
                               (a.input == "-" ? " (standard input)" : "") + "; give --overwrite to replace it");
    options.fit = a.fit;
    options.wholeTracks = a.wholeTracks;
    options.maxGrowth = a.maxGrowth;
    options.keepLists = !a.picture.empty();
    options.countChanges = !diag.quiet;  // the summary is not shown
    options.pluginDirectories = a.pluginDirs;
    for (const std::string& dir : defaultPluginDirectories()) options.pluginDirectories.push_back(dir);
    return 0;
}

// Reads the input (`shown` in messages) and checks it against the
// arguments. Returns 0, loadMidi's status, EXIT_DATA after reporting SMPTE
// time when a picture is asked for, or EXIT_USAGE after reporting a chosen
// track the file does not have.
int loadInput(const ConvertArgs& a, const std::string& shown, const std::vector<size_t>& tracks, MidiFile& file,
              const Diagnostics& diag)
{
    // The conversion walks each track once: the events stay in the file's bytes.
    if (int status = loadMidi(a.input, a.strict, file, diag, TrackEvents::leftInBytes, a.maxInput)) return status;
    if (!a.picture.empty())
        if (auto error = pictureTimingError(file, shown)) return diag.dataError(*error + "; nothing written");
    if (auto missing = missingTrack(tracks, file.trackCount())) return diag.usageError(shown + ": " + *missing);
    if (a.pictureTrack && *a.pictureTrack > file.trackCount())
        return diag.usageError("--picture-track " + std::to_string(*a.pictureTrack) + ": there is no such track; " +
                               trackCountText(file.trackCount()));
    return 0;
}

// Converts `file`, filling `report`, and encodes the result into `bytes`.
// Returns 0, or after reporting the failure EXIT_USAGE or EXIT_DATA as the
// conversion says, EXIT_DATA when the result cannot be encoded.
int convertToBytes(MidiFile& file, const ConvertOptions& options, const std::string& shown, ConvertReport& report,
                   std::vector<uint8_t>& bytes, const Diagnostics& diag)
{
    report = convertFile(file, options);
    for (const std::string& line : report.log) diag.detail(line);
    if (report.failure != ConvertFailure::none) {
        diag.error(shown + ": " + report.error + "; nothing written");
        return report.failure == ConvertFailure::usage ? EXIT_USAGE : EXIT_DATA;
    }
    if (auto error = writeMidi(file, bytes)) return diag.dataError(shown + ": " + *error + "; nothing written");
    return 0;
}

// Draws the converted `file` into `svg`. Returns 0, EXIT_DATA after
// reporting events that cannot be read back, or drawConversion's status.
int drawConverted(const ConvertArgs& a, const std::string& shown, MidiFile& file, const ConvertReport& report,
                  const std::vector<ConverterSettings>& chain, const BarRange& bars, std::vector<uint8_t>& svg,
                  const Diagnostics& diag)
{
    std::string title = shown + " → " + (a.output == "-" ? std::string("<stdout>") : a.output);
    // The picture reads names and meters from the events.
    if (auto error = readEventsBack(file)) return diag.dataError(shown + ": " + *error + "; nothing written");
    return drawConversion(file, report, chain, a.pictureTrack, bars, title, svg, diag);
}

// Writes the MIDI output and, when `svg` holds one, the picture. The
// picture is staged before the MIDI output is written and renamed into
// place after it, so a picture that cannot be written leaves neither file
// behind. Returns 0, or EXIT_DATA after reporting what was not written.
int writeOutputs(const ConvertArgs& a, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& svg,
                 const Diagnostics& diag)
{
    std::string error;
    PendingOutput stagedPicture;
    if (!svg.empty() && !stageOutput(a.picture, svg, stagedPicture, error))
        return diag.dataError(error + "; nothing written");
    if (!writeOutput(a.output, bytes, error)) {
        discardOutput(stagedPicture);
        return diag.dataError(error + "; nothing written");
    }
    if (!svg.empty() && !commitOutput(stagedPicture, error))
        return diag.dataError(error + " (the MIDI output was written)");
    return 0;
}

// Notes each track's summary and where the outputs went.
void noteResults(const ConvertArgs& a, const ConvertReport& report, uint16_t channels, bool drewPicture,
                 const Diagnostics& diag)
{
    for (const TrackSummary& s : report.tracks) diag.note(summaryLine(s, channels, diag.verbose));
    diag.note("written to " + outputShown(a.output));
    if (drewPicture) diag.note("picture written to " + outputShown(a.picture));
}

}  // namespace

int runConvert(const ConvertArgs& a, const Diagnostics& diag)
{
    ConvertOptions options;
    BarRange bars;
    if (int status = readConvertArgs(a, options, bars, diag)) return status;
    setRunClock(a.seed ? *a.seed : realClock());
    diag.detail("clock for the random converters: " + std::to_string(runClock()));

    std::string shown = inputShown(a.input);
    MidiFile file;
    if (int status = loadInput(a, shown, options.tracks, file, diag)) return status;
    ConvertReport report;
    std::vector<uint8_t> bytes, svg;
    if (int status = convertToBytes(file, options, shown, report, bytes, diag)) return status;
    if (!a.picture.empty())
        if (int status = drawConverted(a, shown, file, report, options.chain, bars, svg, diag)) return status;
    if (int status = writeOutputs(a, bytes, svg, diag)) return status;
    noteResults(a, report, chainChannels(options), !svg.empty(), diag);
    return 0;
}
