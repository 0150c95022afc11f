/*
 * Runs a page conversion from start to finish: the JSON job is read, the engine checks the
 * request, and then the song is opened and checked against the tracks asked for. The song is
 * converted, and the result is packed into one JSON answer. That answer holds the encoded file,
 * the replay command, the summary lines, per-track counts and a drawing. Request and song errors
 * end in a 400 through `engineError`. A drawing that cannot be made only sets "pictureError" in an
 * otherwise successful answer.
 */
#include "serve/convert_handler.h"

#include "serve/base64.h"
#include "serve/command_line.h"
#include "picture/conversion_picture.h"
#include "serve/convert_request.h"
#include "picture/summary_text.h"
#include "zorp/engine.h"

using nlohmann::json;

namespace {

// The song read and checked against the request. Fails with a message
// naming the file, as the tool's.
std::optional<zorp::Error> openChecked(const std::vector<uint8_t>& bytes, const std::string& shown,
                                       const ConvertJob& job, zorp::Song& song)
{
    zorp::OpenOptions open;
    open.strict = job.strict;
    // Open errors keep their kind but gain the file's name as a prefix, as in "song.mid: ...".
    if (zorp::Error e = zorp::openSong(bytes, song, open)) return zorp::Error{e.kind, shown + ": " + e.message};
    if (zorp::Error missing = zorp::missingTrackError(job.request.tracks, song.trackCount())) {
        missing.message = shown + ": " + missing.message;
        return missing;
    }
    // `pictureTrack` counts from 1, so it may equal the track count but not exceed it; this
    // message carries no file prefix.
    if (job.pictureTrack && *job.pictureTrack > song.trackCount())
        return zorp::Error{zorp::ErrorKind::usage, "picture track " + std::to_string(*job.pictureTrack) +
                                                       ": there is no such track; " +
                                                       zorp::trackCountText(song.trackCount())};
    return std::nullopt;
}

json trackCounts(const zorp::TrackReport& s)
{
    // Track numbers go out from 1, as elsewhere on the page.
    return {{"track", s.track + 1}, {"converted", s.converted}, {"notes", s.notes},   {"moved", s.moved},
            {"changed", s.changed}, {"added", s.added},         {"removed", s.removed}};
}

}  // namespace

ApiResponse convertForPage(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& requestText)
{
    ConvertJob job;
    if (auto error = readConvertJob(requestText, job)) return errorResponse(400, *error);
    // The request is checked before the song is opened, so a bad chain is refused without reading
    // the upload.
    if (zorp::Error e = zorp::checkRequest(job.request)) return engineError(e);
    std::string shown = uploadName(name);
    zorp::Song song;
    if (auto error = openChecked(bytes, shown, job, song)) return engineError(*error);
    // Read before the song is moved into the conversion, and used afterwards to decide whether a
    // picture can be drawn.
    bool smpte = song.smpte();
    zorp::Result result = zorp::convert(std::move(song), job.request);
    if (result.error) return engineError(result.error);

    std::string output = convertedName(shown, job.request.chain.converters);
    json answer{{"file", output},
                {"bytes", base64Encode(result.bytes)},
                {"seed", result.seed},
                {"seedUsed", result.seedUsed},
                {"command", convertCommand(shown, output, job.request,
                                           result.seedUsed ? std::optional(result.seed) : std::nullopt)},
                {"log", result.log},
                {"warnings", result.warnings}};
    json summary = json::array(), tracks = json::array();
    for (const zorp::TrackReport& s : result.tracks) {
        summary.push_back(summaryLine(s, result.chainChannels, false));
        tracks.push_back(trackCounts(s));
    }
    answer["summary"] = summary;
    answer["tracks"] = tracks;
    std::string svg;
    // A timing the picture cannot draw is reported before any drawing is tried; either way "svg"
    // is then absent.
    if (auto error = pictureTimingError(smpte, shown))
        answer["pictureError"] = *error;
    else if (auto failed = drawConversionSvg(result, job.pictureTrack, job.bars, shown + " → " + output, svg,
                                             /*changedFirst=*/true))
        answer["pictureError"] = *failed;
    else
        answer["svg"] = svg;
    return jsonResponse(answer);
}
