#include "cli/convert_command.h"

#include <algorithm>

#include "zorp/output_file.h"
#include "cli/picture_command.h"
#include "cli/render_command.h"
#include "picture/summary_text.h"
#include "zorp/engine.h"

namespace {

// The engine's request from the arguments. Returns 0, or EXIT_USAGE after
// reporting a bad track list, chain, channel list or limit.
int readRequest(const ConvertArgs& a, zorp::Request& request, const Diagnostics& diag)
{
    request = a.request;
    std::string error;
    if (!zorp::parseTracks(a.tracks, request.tracks, error)) return diag.usageError(error);
    request.keepLists = !a.picture.empty();
    request.countChanges = !diag.quiet;  // the summary is not shown
    if (zorp::Error e = zorp::checkRequest(request)) return diag.usageError(e.message);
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
    if (!a.render.empty() && zorp::outputsCollide(a.picture, a.render))
        return diag.usageError("the picture and the audio are both " + a.picture + "; give them other names");
    if (!a.bars.empty())
        if (auto error = parseBarRange(a.bars, bars)) return diag.usageError(*error);
    if (a.picture == "-" && a.output == "-")
        return diag.usageError("the MIDI output already goes to standard output; give the picture a file name");
    bool onOutput = zorp::outputsCollide(a.picture, a.output);
    if (onOutput || zorp::outputReplacesInput(a.input, a.picture))
        return diag.usageError("the picture " + a.picture + " would replace the " + (onOutput ? "output" : "input") +
                               "; give it another name");
    if (a.pictureTrack && !amongTracks(*a.pictureTrack, tracks))
        return diag.usageError("--picture-track " + std::to_string(*a.pictureTrack) +
                               " is not among the converted tracks");
    return 0;
}

// Checks --render and --soundfont. Returns 0, or EXIT_USAGE after
// reporting what is wrong.
int readRenderOptions(const ConvertArgs& a, const Diagnostics& diag)
{
    if (a.render.empty()) {
        if (!a.soundFont.empty())
            return diag.usageError("--soundfont chooses how --render plays; give --render OUT.wav too");
        return 0;
    }
    if (a.manyFiles()) return diag.usageError("--render renders one converted file; leave out -o");
    if (int status = checkAudioOutput(a.render, "--render", diag)) return status;
    bool onOutput = zorp::outputsCollide(a.render, a.output);
    if (onOutput || zorp::outputReplacesInput(a.input, a.render))
        return diag.usageError("the audio " + a.render + " would replace the " + (onOutput ? "output" : "input") +
                               "; give it another name");
    return 0;
}

// The engine's request and the picture's bars from the arguments. Returns
// 0, or EXIT_USAGE after reporting the first argument that is wrong or
// clashes with another.
int readConvertArgs(const ConvertArgs& a, zorp::Request& request, BarRange& bars, const Diagnostics& diag)
{
    if (int status = readRequest(a, request, diag)) return status;
    if (int status = readPictureOptions(a, request.tracks, bars, diag)) return status;
    if (int status = readRenderOptions(a, diag)) return status;
    if (!a.overwrite && zorp::outputReplacesInput(a.input, a.output))
        return diag.usageError("the output " + a.output + " is the input" +
                               (a.input == "-" ? " (standard input)" : "") + "; give --overwrite to replace it");
    return 0;
}

// Reads the input (`shown` in messages) and checks it against the
// arguments. Returns 0, openInput's status, EXIT_DATA after reporting SMPTE
// time when a picture is asked for, or EXIT_USAGE after reporting a chosen
// track the file does not have.
int loadInput(const ConvertArgs& a, const std::string& shown, const std::vector<size_t>& tracks, zorp::Song& song,
              const Diagnostics& diag)
{
    // The input's bytes stay in a buffer of their own, viewed by the tracks
    // left as read; a converted track's pages are given back as it is written.
    if (int status = openInput(a.input, a.strict, a.maxInput, song, diag)) return status;
    if (!a.picture.empty())
        if (auto error = pictureTimingError(song.smpte(), shown)) return diag.dataError(*error + "; nothing written");
    if (auto missing = zorp::missingTrack(tracks, song.trackCount())) return diag.usageError(shown + ": " + *missing);
    if (a.pictureTrack && *a.pictureTrack > song.trackCount())
        return diag.usageError("--picture-track " + std::to_string(*a.pictureTrack) + ": there is no such track; " +
                               zorp::trackCountText(song.trackCount()));
    return 0;
}

// Converts `song`, filling `result` and the pieces to write it from.
// Returns 0, or after reporting the failure EXIT_USAGE or EXIT_DATA as the
// engine says.
int convertSong(zorp::Song song, const zorp::Request& request, zorp::Result& result, zorp::FilePieces& pieces,
                const Diagnostics& diag)
{
    // Written from where its tracks lie, not joined into one buffer first.
    result = zorp::convertToPieces(std::move(song), request, pieces);
    for (const std::string& line : result.log) diag.detail(line);
    for (const std::string& warning : result.warnings) diag.note("warning: " + warning);
    if (!result.error) return 0;
    diag.error(result.error.message + "; nothing written");
    return result.error.kind == zorp::ErrorKind::usage ? EXIT_USAGE : EXIT_DATA;
}

// Writes the MIDI output and, when `svg` holds one, the picture. The
// picture is staged before the MIDI output is written and renamed into
// place after it, so a picture that cannot be written leaves neither file
// behind. Returns 0, or EXIT_DATA after reporting what was not written.
int writeOutputs(const ConvertArgs& a, const zorp::FilePieces& midi, const std::vector<uint8_t>& svg,
                 const std::vector<uint8_t>& audio, const Diagnostics& diag)
{
    std::string error;
    zorp::PendingOutput stagedPicture, stagedAudio;
    if (!svg.empty() && !zorp::stageOutput(a.picture, svg, stagedPicture, error))
        return diag.dataError(error + "; nothing written");
    if (!audio.empty() && !zorp::stageOutput(a.render, audio, stagedAudio, error))
        return diag.dataError(error + "; nothing written");
    if (!zorp::writeOutput(a.output, midi.parts, error)) {
        zorp::discardOutput(stagedPicture);
        zorp::discardOutput(stagedAudio);
        return diag.dataError(error + "; nothing written");
    }
    if (!svg.empty() && !zorp::commitOutput(stagedPicture, error))
        return diag.dataError(error + " (the MIDI output was written)");
    if (!audio.empty() && !zorp::commitOutput(stagedAudio, error))
        return diag.dataError(error + " (the MIDI output was written)");
    return 0;
}

// Notes each track's summary and where the outputs went.
void noteResults(const ConvertArgs& a, const zorp::Result& result, bool drewPicture, const Diagnostics& diag)
{
    for (const zorp::TrackReport& s : result.tracks) diag.note(summaryLine(s, result.chainChannels, diag.verbose));
    // The seed always, as a plug-in given by --plugin-dir may read the clock whatever its name.
    diag.note("written to " + zorp::outputShown(a.output) + " (seed " + std::to_string(result.seed) + ")");
    if (drewPicture) diag.note("picture written to " + zorp::outputShown(a.picture));
}

}  // namespace

int readOneFileArgs(ConvertArgs& a, const Diagnostics& diag)
{
    if (a.files.empty()) return diag.usageError("give IN OUT, or IN... -o OUTDIR to convert many files");
    if (a.files.size() == 1)
        return diag.usageError("give the output after " + a.files[0] + ", or -o OUTDIR to convert many files");
    if (a.files.size() > 2)
        return diag.usageError(std::to_string(a.files.size()) +
                               " files given; give IN OUT for one file, or IN... -o OUTDIR for many");
    // Asked for and never written, a report would say nothing of the run.
    if (!a.report.empty())
        return diag.usageError("--report lists the files of a run over many; give -o OUTDIR, or leave it out");
    if (a.skipExisting)
        return diag.usageError("--skip-existing resumes a run over many files (IN... -o OUTDIR); one file is "
                               "converted when asked");
    a.input = a.files[0];
    a.output = a.files[1];
    return 0;
}

int runConvert(const ConvertArgs& a, const Diagnostics& diag)
{
    zorp::Request request;
    BarRange bars;
    if (int status = readConvertArgs(a, request, bars, diag)) return status;
    std::string shown = inputShown(a.input);
    zorp::Song song;
    if (int status = loadInput(a, shown, request.tracks, song, diag)) return status;
    zorp::Result result;
    zorp::FilePieces midi;
    if (int status = convertSong(std::move(song), request, result, midi, diag)) return status;
    std::vector<uint8_t> svg;
    if (!a.picture.empty()) {
        std::string title = shown + " → " + (a.output == "-" ? std::string("<stdout>") : a.output);
        if (int status = drawConversion(result, a.pictureTrack, bars, title, svg, diag)) return status;
    }
    std::vector<uint8_t> audio;
    if (!a.render.empty()) {
        std::vector<uint8_t> bytes;  // the song as written, which the render reads
        bytes.reserve(midi.size);
        for (std::span<const uint8_t> part : midi.parts) bytes.insert(bytes.end(), part.begin(), part.end());
        if (int status = renderMidiBytes(bytes, zorp::outputShown(a.output), a.render, a.soundFont, audio, diag))
            return status;
    }
    if (int status = writeOutputs(a, midi, svg, audio, diag)) return status;
    noteResults(a, result, !svg.empty(), diag);
    if (!audio.empty()) diag.note("audio written to " + zorp::outputShown(a.render));
    return 0;
}
