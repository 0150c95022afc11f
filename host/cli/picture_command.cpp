#include "picture_command.h"

#include <algorithm>

#include "conversion_picture.h"
#include "file_lists.h"
#include "input_file.h"
#include "output_file.h"
#include "picture.h"
#include "track_choice.h"

namespace {

// What the arguments of zorp picture ask for.
struct PictureRequest {
    std::vector<std::string> inputs;  // one, or two: before and after
    std::string output;
    BarRange bars;
    std::vector<size_t> tracks;  // 0-based; empty: the default choice
};

// One file to draw, with its tracks as the converters would take them.
struct PictureInput {
    std::string shown;  // for messages
    MidiFile file;
    std::vector<std::vector<Event>> lists;
};

// Reads the request from the arguments. Returns 0, or EXIT_USAGE after
// reporting a missing output, a bad bar range or track list, two standard
// inputs, or an output that would replace an input.
int readPictureArgs(const PictureArgs& p, PictureRequest& request, const Diagnostics& diag)
{
    if (p.files.size() < 2)
        return diag.usageError("picture " + p.files.front() +
                               ": the output file is missing; write zorp picture IN [IN2] OUT.svg");
    if (!p.bars.empty())
        if (auto error = parseBarRange(p.bars, request.bars)) return diag.usageError(*error);
    std::string error;
    if (!parseTracks(p.tracks, request.tracks, error)) return diag.usageError(error);
    request.output = p.files.back();
    request.inputs.assign(p.files.begin(), p.files.end() - 1);
    if (std::count(request.inputs.begin(), request.inputs.end(), "-") > 1)
        return diag.usageError("only one input can be standard input");
    for (const std::string& input : request.inputs)
        if (outputReplacesInput(input, request.output))
            return diag.usageError("the picture " + request.output + " would replace the input; give it another name");
    return 0;
}

// Reads each input and its track lists. Returns 0, loadMidi's status, or
// EXIT_DATA after reporting SMPTE time, a track that cannot become a list,
// or two files that count time differently.
int loadPictureInputs(const std::vector<std::string>& paths, bool strict, std::vector<PictureInput>& inputs,
                      const Diagnostics& diag)
{
    inputs.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        PictureInput& in = inputs[i];
        in.shown = inputShown(paths[i]);
        if (int status = loadMidi(paths[i], strict, in.file, diag)) return status;
        if (auto error = pictureTimingError(in.file.smpte(), in.shown)) return diag.dataError(*error);
        if (auto error = readTrackLists(in.file, in.lists)) return diag.dataError(in.shown + ": " + *error);
    }
    if (inputs.size() == 2 && inputs[0].file.division != inputs[1].file.division)
        return diag.dataError("the two files count time differently (" + std::to_string(inputs[0].file.division) +
                              " and " + std::to_string(inputs[1].file.division) +
                              " ticks per quarter note); they cannot share a time axis");
    return 0;
}

// Track `t` of an input's lists; empty where the file has no such track.
const std::vector<Event>& trackList(const PictureInput& in, size_t t)
{
    static const std::vector<Event> none;
    return t < in.lists.size() ? in.lists[t] : none;
}

// Names and the meter come from the newer file where it has the track.
const MidiFile& namingFile(const std::vector<PictureInput>& inputs, size_t t)
{
    return t < inputs.back().file.trackCount() ? inputs.back().file : inputs.front().file;
}

// Settles the tracks to draw: those `chosen`, else those holding notes in
// either file, else the first. Returns 0, or EXIT_USAGE after reporting a
// chosen track no file has, or EXIT_DATA when there is no track at all.
int chooseTracks(const std::vector<PictureInput>& inputs, std::vector<size_t>& chosen, const Diagnostics& diag)
{
    bool compare = inputs.size() == 2;
    size_t count = 0;
    for (const PictureInput& in : inputs) count = std::max(count, in.file.trackCount());
    if (auto missing = missingTrack(chosen, count, compare))
        return diag.usageError((compare ? std::string() : inputs[0].shown + ": ") + *missing);
    if (chosen.empty()) {
        for (size_t t = 0; t < count; ++t)
            if (holdsNotes(trackList(inputs.front(), t)) || holdsNotes(trackList(inputs.back(), t)))
                chosen.push_back(t);
        if (chosen.empty() && count > 0) chosen.push_back(0);
    }
    if (chosen.empty()) return diag.dataError(inputs.back().shown + ": the file has no track to draw");
    return 0;
}

// Draws the chosen tracks into `svg`: each as it is, or with two inputs,
// the first before and the second after. Fails as drawPianoRoll does.
std::optional<std::string> drawInputs(const std::vector<PictureInput>& inputs, const std::vector<size_t>& chosen,
                                      const BarRange& bars, std::string& svg)
{
    bool compare = inputs.size() == 2;
    std::string title = compare ? inputs[0].shown + " → " + inputs[1].shown : inputs[0].shown;
    RollOptions roll = rollOptions(namingFile(inputs, chosen.front()), chosen.front(), bars, {title}, {});
    std::vector<RollTrack> tracks;
    for (size_t t : chosen) {
        const std::vector<Event>& after = trackList(inputs.back(), t);
        const std::vector<Event>& before = trackList(inputs.front(), t);
        tracks.push_back({trackHeading(namingFile(inputs, t), t, compare ? &before : nullptr, after),
                          compare ? before : std::vector<Event>{}, after, compare});
    }
    return drawPianoRoll(tracks, roll, svg);
}

}  // namespace

int runPicture(const PictureArgs& p, const Diagnostics& diag)
{
    PictureRequest request;
    if (int status = readPictureArgs(p, request, diag)) return status;
    std::vector<PictureInput> inputs;
    if (int status = loadPictureInputs(request.inputs, p.strict, inputs, diag)) return status;
    if (int status = chooseTracks(inputs, request.tracks, diag)) return status;
    std::string svg;
    if (auto error = drawInputs(inputs, request.tracks, request.bars, svg))
        return diag.usageError(*error + "; nothing written");
    std::string error;
    if (!writeOutput(request.output, std::vector<uint8_t>(svg.begin(), svg.end()), error))
        return diag.dataError(error);
    diag.note("picture written to " + outputShown(request.output));
    return 0;
}

int drawConversion(const zorp::Result& result, std::optional<size_t> pictureTrack, const BarRange& bars,
                   const std::string& title, std::vector<uint8_t>& svg, const Diagnostics& diag)
{
    std::string text;
    if (auto error = drawConversionSvg(result, pictureTrack, bars, title, text))
        return diag.usageError("--picture: " + *error + "; nothing written");
    svg.assign(text.begin(), text.end());
    return 0;
}
