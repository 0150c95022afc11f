#include "cli/picture_command.h"

#include <algorithm>

#include "picture/conversion_picture.h"
#include "cli/input_file.h"
#include "zorp/output_file.h"
#include "picture/song_picture.h"
#include "zorp/engine.h"

namespace {

// What the arguments of zorp picture ask for.
struct PictureRequest {
    std::vector<std::string> inputs;  // one, or two: before and after
    std::string output;
    BarRange bars;
    std::vector<size_t> tracks;  // 0-based; empty: the default choice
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
    if (!zorp::parseTracks(p.tracks, request.tracks, error)) return diag.usageError(error);
    request.output = p.files.back();
    request.inputs.assign(p.files.begin(), p.files.end() - 1);
    if (std::count(request.inputs.begin(), request.inputs.end(), "-") > 1)
        return diag.usageError("only one input can be standard input");
    for (const std::string& input : request.inputs)
        if (zorp::outputReplacesInput(input, request.output))
            return diag.usageError("the picture " + request.output + " would replace the input; give it another name");
    return 0;
}

// Reads each input into `picture`. Returns 0, openInput's status, or
// EXIT_DATA after reporting SMPTE time, a track that cannot become a list,
// or two files that count time differently.
int loadPictureInputs(const std::vector<std::string>& paths, bool strict, SongPicture& picture, const Diagnostics& diag)
{
    for (const std::string& path : paths) {
        zorp::Song song;
        if (int status = openInput(path, strict, zorp::DEFAULT_MAX_INPUT, song, diag)) return status;
        if (zorp::Error e = picture.add(std::move(song), inputShown(path))) return diag.dataError(e.message);
    }
    return 0;
}

}  // namespace

int runPicture(const PictureArgs& p, const Diagnostics& diag)
{
    PictureRequest request;
    if (int status = readPictureArgs(p, request, diag)) return status;
    SongPicture picture;
    if (int status = loadPictureInputs(request.inputs, p.strict, picture, diag)) return status;
    if (zorp::Error e = picture.chooseTracks(request.tracks))
        return e.kind == zorp::ErrorKind::usage ? diag.usageError(e.message) : diag.dataError(e.message);
    std::string svg;
    if (auto error = picture.draw(request.tracks, request.bars, svg))
        return diag.usageError(*error + "; nothing written");
    std::string error;
    if (!zorp::writeOutput(request.output, std::vector<uint8_t>(svg.begin(), svg.end()), error))
        return diag.dataError(error);
    diag.note("picture written to " + zorp::outputShown(request.output));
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
