#include <algorithm>

#include "settings/chain_args.h"
#include "engine/convert_file.h"
#include "lists/file_lists.h"
#include "engine/plugin_library.h"
#include "settings/settings.h"
#include "engine/song_data.h"

namespace zorp {

namespace {

// A request's option at fault: worded for the command line in `message`,
// and as data for the faces that name it otherwise.
Error optionError(std::string message, std::string option, std::string value, std::string reason)
{
    Error error{ErrorKind::usage, std::move(message)};
    error.option = std::move(option);
    error.value = std::move(value);
    error.reason = std::move(reason);
    return error;
}

// A chain refused, with what is at fault as data.
Error chainError(SettingError refused)
{
    Error error{ErrorKind::usage, std::move(refused.message)};
    error.option = std::move(refused.option);
    error.converter = std::move(refused.converter);
    error.field = std::move(refused.field);
    error.value = std::move(refused.value);
    error.presetFile = std::move(refused.presetFile);
    error.presetText = refused.presetText;
    error.reason = std::move(refused.reason);
    return error;
}

// The converter's options from `request`: the chain built from its names,
// presets and settings, the channels read, every limit checked.
Error readRequest(const Request& request, ParsedRequest& options)
{
    if (auto error = buildChain(request.chain, options.chain)) return chainError(std::move(*error));
    if (request.channels) {
        uint16_t mask = 0;
        if (auto error = parseChannelList(*request.channels, mask))
            return optionError("--channels '" + *request.channels + "': " + *error, "channels", *request.channels,
                               *error);
        options.channels = mask;
    }
    constexpr int64_t MOST_GROWTH = int64_t(1) << 20;
    if (request.maxGrowth < 1 || request.maxGrowth > MOST_GROWTH) {
        std::string reason = "give a factor from 1 to " + std::to_string(MOST_GROWTH);
        return optionError("--max-growth " + std::to_string(request.maxGrowth) + ": " + reason, "maxGrowth",
                           std::to_string(request.maxGrowth), reason);
    }
    options.tracks = request.tracks;
    options.fit.clampLengths = request.clampLengths;
    options.fit.clampTempo = request.clampTempo;
    options.fit.singleMeter = request.singleMeter;
    options.wholeTracks = request.wholeTracks;
    options.maxGrowth = request.maxGrowth;
    options.keepLists = request.keepLists;
    options.countChanges = request.countChanges;
    options.pluginDirectories = request.pluginDirectories;
    for (const std::string& dir : defaultPluginDirectories()) options.pluginDirectories.push_back(dir);
    return {};
}

// The channels some converter of the chain converts.
uint16_t chainChannels(const ParsedRequest& options)
{
    uint16_t all = 0;
    for (const ConverterSettings& s : options.chain)
        all |= s.channels.value_or(options.channels.value_or(s.info->defaultChannels));
    return all;
}

// Whether a converter of the chain draws from the clock.
bool drawsRandomly(const std::vector<ConverterSettings>& chain)
{
    return std::any_of(chain.begin(), chain.end(), [](const ConverterSettings& s) { return s.info->readsClock; });
}

// "song.mid: " before a message about the song, when it has a name.
std::string about(const Song& song, const std::string& message)
{
    const std::string& name = songData(song).name;
    return name.empty() ? message : name + ": " + message;
}

}  // namespace

Error trackRecords(const Song& song, std::vector<std::vector<Event>>& lists)
{
    if (auto error = readTrackLists(songData(song).file, lists)) return {ErrorKind::data, about(song, *error)};
    return {};
}

Error checkRequest(const Request& request)
{
    ParsedRequest options;
    return readRequest(request, options);
}

namespace {

// Converts `song` in place, filling all of `result` but its bytes and
// detail; `options` are the request's.
void convertInPlace(Song& song, const Request& request, ParsedRequest& options, Result& result)
{
    if ((result.error = readRequest(request, options))) return;
    MidiFile& file = songData(song).file;
    result.seed = options.clock = request.seed ? *request.seed : freshSeed();
    result.seedUsed = drawsRandomly(options.chain);
    result.chainChannels = chainChannels(options);
    if (!file.smpte())
        for (const ConverterSettings& s : options.chain)
            if (auto warning = resolutionWarning(s, file.division)) result.warnings.push_back(about(song, *warning));
    ConvertReport report = convertFile(file, options);
    result.log.push_back("clock for the random converters: " + std::to_string(result.seed));
    result.log.insert(result.log.end(), report.log.begin(), report.log.end());
    if (report.error) {
        result.error = std::move(report.error);
        result.error.message = about(song, result.error.message);
        return;
    }
    result.tracks = std::move(report.tracks);
}

// A conversion that failed once the file was converted reports no tracks.
Result& failedLate(Result& result, const Song& song, const std::string& error)
{
    result.error = {ErrorKind::data, about(song, error)};
    result.tracks.clear();
    return result;
}

// Keeps the converted file in `result.detail`, every track's events read
// back from its bytes when `withEvents` (a picture reads names and meters
// from them).
void keepConverted(Song& song, ParsedRequest& options, bool withEvents, Result& result)
{
    MidiFile& file = songData(song).file;
    if (withEvents)
        if (auto error = readEventsBack(file)) {
            failedLate(result, song, *error);
            return;
        }
    result.detail = std::make_shared<Conversion>(Conversion{std::move(file), std::move(options.chain)});
}

}  // namespace

Result convert(Song song, const Request& request)
{
    Result result;
    ParsedRequest options;
    convertInPlace(song, request, options, result);
    if (result.error) return result;
    if (auto error = writeMidi(songData(song).file, result.bytes)) return failedLate(result, song, *error);
    if (request.keepLists) keepConverted(song, options, true, result);
    return result;
}

Result convertToPieces(Song song, const Request& request, FilePieces& pieces)
{
    Result result;
    ParsedRequest options;
    convertInPlace(song, request, options, result);
    if (result.error) return result;
    auto made = std::make_shared<MidiPieces>();
    if (auto error = midiPieces(songData(song).file, *made)) return failedLate(result, song, *error);
    // The pieces point into the file, which the result now holds.
    keepConverted(song, options, request.keepLists, result);
    if (result.error) return result;
    pieces.parts = made->parts;
    pieces.size = made->size;
    pieces.keep = std::move(made);
    return result;
}

uint32_t fileSeed(uint32_t runSeed, std::string_view relativePath)
{
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
    for (int shift = 0; shift < 32; shift += 8) mix(uint8_t(runSeed >> shift));
    for (char c : relativePath) mix(uint8_t(c));
    return hash;
}

std::vector<std::string> converterNames()
{
    std::vector<std::string> names;
    for (const ConverterInfo* info : allConverters()) names.push_back(info->name);
    return names;
}

std::vector<ConverterDescription> describeConverters()
{
    std::vector<ConverterDescription> all;
    for (const ConverterInfo* info : allConverters()) {
        ConverterDescription& d = all.emplace_back();
        d.name = info->name;
        d.summary = info->summary;
        d.notes = info->notes;
        d.defaultChannels = info->defaultChannels;
        d.readsClock = info->readsClock;
        for (const FieldInfo& f : info->fields) {
            std::vector<double> defaults = f.defaults;
            if (defaults.size() == 1) defaults.assign(f.count, defaults.front());  // one value for every element
            d.fields.push_back({f.name, f.type == FieldType::f64 ? "float64" : "int16", f.count, f.low, f.high,
                                defaults, f.unit, f.help});
        }
    }
    return all;
}

std::string converterList() { return ::converterNames(); }

std::string channelListText(uint16_t mask) { return ::channelListText(mask); }

std::string converterHelp(const std::string& name)
{
    const ConverterInfo* info = findConverter(name);
    return info ? ::converterHelp(*info) : std::string();
}

}  // namespace zorp
