/*
 * Reads a conversion request's JSON into a `ConvertJob`, field by field, through the json_fields
 * helpers. The first field that fails stops the read and its message is returned. Fields not sent
 * keep the job's defaults.
 */
#include "serve/convert_request.h"

#include <nlohmann/json.hpp>

#include "serve/json_fields.h"
#include "zorp/engine.h"

using nlohmann::json;

namespace {

// Any key outside this list makes `parseRequestBody` refuse the whole request.
const std::vector<std::string> REQUEST_KEYS{"convert", "settings", "seed",         "tracks",
                                            "channels", "wholeTracks", "pictureTrack", "bars", "strict"};

std::optional<std::string> readTracks(const json& body, ConvertJob& job)
{
    std::string tracks;
    if (auto error = textField(body, "tracks", tracks)) return error;
    // An empty track list leaves `job.request.tracks` empty, which the request format reads as all
    // tracks.
    if (tracks.empty()) return std::nullopt;
    std::string error;
    if (!zorp::parseTracks({tracks}, job.request.tracks, error)) return error;
    return std::nullopt;
}

std::optional<std::string> readPicture(const json& body, ConvertJob& job)
{
    std::optional<double> track;
    // Picture tracks count from 1; values from 1 to 65535 are taken.
    if (auto error = numberField(body, "pictureTrack", 1, 65535, track)) return error;
    if (track) job.pictureTrack = size_t(*track);
    std::string bars;
    if (auto error = textField(body, "bars", bars)) return error;
    // An empty bar text leaves `job.bars` as it was, meaning all bars.
    if (!bars.empty()) return parseBarRange(bars, job.bars);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readConvertJob(const std::string& text, ConvertJob& job)
{
    json body;
    if (auto error = parseRequestBody(text, REQUEST_KEYS, body)) return error;
    zorp::Request& request = job.request;
    request.keepLists = true;
    if (auto error = textListField(body, "convert", request.chain.converters)) return error;
    if (auto error = textListField(body, "settings", request.chain.settings)) return error;
    std::optional<double> seed;
    // The range is exactly that of uint32_t, so the cast below cannot overflow.
    if (auto error = numberField(body, "seed", 0, 4294967295.0, seed)) return error;
    if (seed) request.seed = uint32_t(*seed);
    std::string channels;
    if (auto error = textField(body, "channels", channels)) return error;
    // An empty text leaves the channels unset rather than set to "".
    if (!channels.empty()) request.channels = channels;
    if (auto error = flagField(body, "wholeTracks", request.wholeTracks)) return error;
    if (auto error = flagField(body, "strict", job.strict)) return error;
    if (auto error = readTracks(body, job)) return error;
    return readPicture(body, job);
}
