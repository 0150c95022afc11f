#include "engine/convert_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/convert_chain.h"
#include "list_edit.h"
#include "lists/meter_regions.h"
#include "lists/note_changes.h"
#include "engine/plugin_runner.h"
#include "lists/track_parts.h"
#include "zorp/engine.h"

namespace {

struct ConvertedTrack {
    bool converted = false;
    bool unchanged = false;  // the converted list is the list as read
    bool written = false;    // back in the file already
    std::vector<Event> before, list;
    TrackSide side;
};

// The lists' memory a thread's conversions hand on from track to track and
// from file to file, so that a run of many conversions does not take fresh
// memory from the system for every track. Lists longer than this are let go.
constexpr size_t KEPT_RECORDS = size_t(1) << 20;  // a million records: 8 MiB of them

struct SpareLists {
    std::vector<Event> before, list;
    std::vector<NoteOffRecord> noteOffs;
};

thread_local SpareLists spare;

template <class T>
void takeSpare(std::vector<T>& from, std::vector<T>& to)
{
    if (to.capacity() >= from.capacity()) return;
    to.swap(from);
    to.clear();
}

template <class T>
void giveSpare(std::vector<T>& from, std::vector<T>& to)
{
    if (from.capacity() <= to.capacity() || from.capacity() > KEPT_RECORDS) return;
    to.swap(from);
    to.clear();
}

void takeSpareLists(ConvertedTrack& ct)
{
    takeSpare(spare.before, ct.before);
    takeSpare(spare.list, ct.list);
    takeSpare(spare.noteOffs, ct.side.noteOffs);
}

void giveSpareLists(ConvertedTrack& ct)
{
    giveSpare(ct.before, spare.before);
    giveSpare(ct.list, spare.list);
    giveSpare(ct.side.noteOffs, spare.noteOffs);
}

ConvertReport failed(zorp::Error error)
{
    ConvertReport report;
    report.error = std::move(error);
    return report;
}

ConvertReport failed(zorp::ErrorKind kind, std::string error) { return failed(zorp::Error{kind, std::move(error)}); }

void addNoteChanges(zorp::TrackReport& summary, const NoteChanges& notes)
{
    summary.notes = notes.notes;
    summary.moved = notes.moved;
    summary.changed = notes.changed;
    summary.added = notes.added;
    summary.removed = notes.removed;
    summary.eventsAdded = notes.eventsAdded;
}

std::string trackName(size_t t) { return "track " + std::to_string(t + 1); }

}  // namespace



namespace {

// Sorts records that come as runs, each in compareEvents order, from
// `starts` on: as the stable sort does, by merging neighbouring runs (the
// earlier run's records first on a tie); by the sort itself when a run is
// out of order.
void sortRuns(std::vector<Event>& records, std::vector<size_t> starts)
{
    auto before = [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; };
    starts.push_back(records.size());
    for (size_t r = 0; r + 1 < starts.size(); ++r)
        if (!std::is_sorted(records.begin() + ptrdiff_t(starts[r]), records.begin() + ptrdiff_t(starts[r + 1]),
                            before)) {
            sortRecords(records.data(), records.size(), 0);
            return;
        }
    auto at = [&](size_t index) { return records.begin() + ptrdiff_t(index); };
    while (starts.size() > 2) {  // more than one run
        std::vector<size_t> merged;
        size_t r = 0;
        for (; r + 2 < starts.size(); r += 2) {
            std::inplace_merge(at(starts[r]), at(starts[r + 1]), at(starts[r + 2]), before);
            merged.push_back(starts[r]);
        }
        merged.insert(merged.end(), starts.begin() + ptrdiff_t(r), starts.end());  // a run left over, and the end
        starts = std::move(merged);
    }
}

// One track's conversion: its list as read, the chain and song it runs
// with, and the tempo map its new tempo events go to.
struct TrackConversion {
    const std::vector<Event>& before;
    const TrackSide& side;
    const std::vector<ChainStep>& steps;
    const ChainSong& song;
    TempoMap& map;
    size_t scopeFirst;  // the first track of the map's scope
    bool wholeTracks;   // convert a track of several channels as one list
    std::string where;  // names the track in the log and in errors
};

// The list of a track with several channels: each channel converted as a
// list of its own, from the track's tempo map and phrase markers as read,
// then merged back. The phrase markers of every channel a converter ran on
// are all kept (each time once); tempo events pass from channel to channel
// through the map, as they do from track to track.
std::optional<std::string> convertByChannel(const TrackConversion& job, uint16_t present, std::vector<Event>& after,
                                            ChainTally& tally)
{
    auto own = [](const Event& e) { return !isTempo(e) && !isPhraseMarker(e); };
    std::vector<Event> tempoNow = recordsWhere(job.before, [](const Event& e) { return isTempo(e); });
    std::vector<Event> markersRead = recordsWhere(job.before, [](const Event& e) { return isPhraseMarker(e); });
    std::optional<std::vector<Event>> markers;
    std::vector<Event> added;
    std::vector<size_t> runs;  // where each run of `added` starts
    PartChoice changed{0, false, false, false};
    int32_t end = endTimeOf(job.before);
    std::vector<int8_t> parts = recordParts(job.before, job.side);
    for (int c = 0; c < 16; ++c) {
        if (!(present >> c & 1)) continue;
        uint16_t channel = uint16_t(1u << c);
        std::vector<Event> list = takePart(job.before, parts, {channel, false, true, true});
        if (changed.tempo) replacePart(list, job.side, {0, false, true, false}, tempoNow, 0);
        ChainTally mine;
        std::vector<Event> input = list;
        std::string where = job.where + ", channel " + std::to_string(c + 1);
        if (auto error = runChain(list, job.side, channel, job.steps, job.song, where, mine))
            return "channel " + std::to_string(c + 1) + ": " + *error;
        if (auto error = absorbTempo(list, job.map, job.scopeFirst)) return error;
        tally.channels |= mine.channels;
        tally.retries += mine.retries;
        tally.repeatsRemoved += mine.repeatsRemoved;
        tally.pluginSeconds += mine.pluginSeconds;
        tally.log.insert(tally.log.end(), mine.log.begin(), mine.log.end());
        if (!mine.ran) continue;
        std::vector<Event> markersNow = recordsWhere(list, [](const Event& e) { return isPhraseMarker(e); });
        markers = markers ? unionByTime(*markers, markersNow) : markersNow;
        if (sameList(list, input)) continue;
        std::vector<Event> tempo = recordsWhere(list, [](const Event& e) { return isTempo(e); });
        if (!sameList(tempo, tempoNow)) tempoNow = std::move(tempo), changed.tempo = true;
        std::vector<Event> records = recordsWhere(list, own);
        runs.push_back(added.size());
        added.insert(added.end(), records.begin(), records.end());
        changed.channels |= channel;
        end = std::max(end, endTimeOf(list));
    }
    after = job.before;
    changed.phraseMarkers = markers && !sameList(*markers, markersRead);
    if (!changed.channels) return std::nullopt;
    if (changed.tempo) runs.push_back(added.size()), added.insert(added.end(), tempoNow.begin(), tempoNow.end());
    if (changed.phraseMarkers)
        runs.push_back(added.size()), added.insert(added.end(), markers->begin(), markers->end());
    sortRuns(added, runs);
    replacePart(after, job.side, changed, added, end);
    return std::nullopt;
}

// Loads the chain's plug-ins into `plugins` and gives each converter its
// scope in `steps`; `fit` learns which converters read the values a record
// cannot hold. Returns the failure when a converter cannot run.
std::optional<ConvertReport> prepareChain(const MidiFile& file, const ParsedRequest& options,
                                          std::vector<LoadedPlugin>& plugins, std::vector<ChainStep>& steps,
                                          FitOptions& fit, std::vector<std::string>& log)
{
    plugins.resize(options.chain.size());
    for (size_t i = 0; i < options.chain.size(); ++i) {
        const ConverterSettings& s = options.chain[i];
        if (file.smpte() && s.info->needsResolution && !s.resolution)
            return failed(zorp::ErrorKind::data,
                          s.info->name + " needs ticks per quarter note, and the file counts SMPTE time; only the "
                                         "smoother runs on it (or set " +
                              s.info->name + ".resolution)");
        if (auto error = loadPlugin(s.info->name, options.pluginDirectories, plugins[i]))
            return failed(zorp::ErrorKind::data, *error);
        log.push_back("loaded " + plugins[i].path);
        // A converter's own scope, else the chain's, else its default.
        uint16_t channels = s.channels.value_or(options.channels.value_or(s.info->defaultChannels));
        steps.push_back({&s, &plugins[i], channels});
        if (s.info->readsNoteLengths && channels) {
            if (fit.lengthsReader.empty()) fit.lengthsReader = s.info->name;
            fit.lengthsReadOn |= channels;
        }
        if (s.info->readsTempo && channels && fit.tempoReader.empty()) fit.tempoReader = s.info->name;
    }
    return std::nullopt;
}

// How many notes and tempos of track `t` were kept aside; where, to `log`.
size_t keptAside(const TrackSide& side, const TempoMap& map, size_t t, const FitOptions& fit,
                 std::vector<std::string>& log)
{
    std::string where = trackName(t) + ": kept aside, written back as read: ";
    for (const std::string& line : side.keptAside) log.push_back(where + line);
    size_t tempos = 0;
    for (const TempoSlot& slot : map.slots)
        if (slot.track == t && tempoKeptAside(slot, fit)) {
            log.push_back(where + "a tempo of " + std::to_string(bpmFromMicros(tempoMicros(slot.event))) +
                          " beats per minute at tick " + std::to_string(slot.tick));
            ++tempos;
        }
    return side.keptAside.size() + tempos;
}

// Converts a track's list as read (`job.before`) into `after`: as one list,
// or a channel at a time when it holds several and whole tracks were not
// asked for.
std::optional<std::string> convertTrack(const TrackConversion& job, std::vector<Event>& after, ChainTally& tally)
{
    uint16_t present = channelsOf(job.before, job.side);
    if (!job.wholeTracks && std::popcount(present) > 1) return convertByChannel(job, present, after, tally);
    after = job.before;
    if (auto error = runChain(after, job.side, present, job.steps, job.song, job.where, tally)) return error;
    return absorbTempo(after, job.map, job.scopeFirst);
}

// Writes converted track `t` back from its list, when it changed or its
// tempo events did; else it stays as read. Completes its summary.
std::optional<std::string> writeConverted(MidiTrack& track, size_t t, ConvertedTrack& ct, const TempoMap& map,
                                          bool tempoChanged, zorp::TrackReport& summary)
{
    ct.written = true;
    if (tempoChanged || !ct.unchanged) {
        WriteBackStats stats;
        // Written as the file's bytes: the events as read are not needed again.
        std::vector<uint8_t> bytes;
        if (auto error = listToTrackBytes(ct.list, ct.side, map, t, bytes, stats)) return trackName(t) + ": " + *error;
        keepOnlyBytes(track, std::move(bytes));
        summary.rewritten = true;
        summary.silentNotes = stats.silentNotes;
    }
    giveSpareLists(ct);
    ct.list = {};
    ct.side = {};
    return std::nullopt;
}

// Writes back the converted tracks not written yet, and a track whose tempo
// events changed with the new ones; every other track stays as read.
// Completes the summaries.
std::optional<std::string> writeBack(MidiFile& file, std::vector<ConvertedTrack>& tracks,
                                     const std::vector<TempoMap>& maps, const std::vector<size_t>& scopeOf,
                                     ConvertReport& report)
{
    size_t count = tracks.size();
    std::vector<bool> tempoChangedIn(count, false);
    for (const TempoMap& map : maps) markTempoChanged(map, tempoChangedIn);
    std::vector<size_t> summaryOf(count, 0);
    for (size_t i = 0; i < report.tracks.size(); ++i) summaryOf[report.tracks[i].track] = i;
    for (size_t t = 0; t < count; ++t) {
        const TempoMap& map = maps[scopeOf[t]];
        MidiTrack& track = file.track(t);
        ConvertedTrack& ct = tracks[t];
        if (ct.converted && !ct.written) {
            if (auto error = writeConverted(track, t, ct, map, tempoChangedIn[t], report.tracks[summaryOf[t]]))
                return error;
        } else if (!ct.converted && tempoChangedIn[t]) {
            replaceEvents(track, retempoTrack(track, map, t));
            zorp::TrackReport s;
            s.track = t;
            s.rewritten = true;
            report.tracks.push_back(s);
        }
    }
    return std::nullopt;
}

// Whether converted track `t` is written the same now as after the rest of
// its scope: it holds no tempo event of the map, and as it is not the
// scope's first track, no new one comes to it.
bool finalOnceConverted(const TempoMap& map, size_t t, size_t scopeFirst)
{
    return t != scopeFirst &&
           std::none_of(map.slots.begin(), map.slots.end(), [&](const TempoSlot& slot) { return slot.track == t; });
}

// What converting one file's tracks shares.
struct FileRun {
    const ParsedRequest& options;
    std::vector<ChainStep> steps;
    FitOptions fit;
    GrowthBudget growth;
    ConvertReport report;
};

// Which tracks the options choose; an error for one the file does not have.
zorp::Error chooseTracks(const std::vector<size_t>& tracks, size_t count, std::vector<bool>& chosen)
{
    if (zorp::Error missing = zorp::missingTrackError(tracks, count)) return missing;
    chosen.assign(count, tracks.empty());
    for (size_t t : tracks) chosen[t] = true;
    return {};
}

// Converts chosen track `t`, whose tempo scope starts at track
// `scopeFirst`, into `ct`, and adds its summary to the report.
std::optional<std::string> convertChosenTrack(MidiFile& file, size_t t, size_t scopeFirst, TempoMap& map,
                                              const ChainSong& song, FileRun& run, ConvertedTrack& ct)
{
    MidiTrack& track = file.track(t);
    takeSpareLists(ct);
    if (auto error = trackToList(track, map, run.fit, ct.before, ct.side)) return trackName(t) + ": " + *error;
    run.growth.read += int64_t(ct.before.size());
    leaveEventsInBytes(track);  // its bytes as read serve if it stays unchanged
    ct.converted = true;
    zorp::TrackReport summary;
    summary.track = t;
    summary.converted = true;
    summary.clampedLengths = ct.side.clampedLengths;
    summary.keptAside = keptAside(ct.side, map, t, run.fit, run.report.log);
    ChainTally tally;
    TrackConversion job{ct.before, ct.side, run.steps, song, map, scopeFirst, run.options.wholeTracks, trackName(t)};
    if (auto error = convertTrack(job, ct.list, tally))
        return trackName(t) + ": " + *error;
    run.report.log.insert(run.report.log.end(), tally.log.begin(), tally.log.end());
    summary.retries = tally.retries;
    summary.repeatsRemoved = tally.repeatsRemoved;
    run.report.pluginSeconds += tally.pluginSeconds;
    summary.channels = tally.channels;
    if (run.options.countChanges) addNoteChanges(summary, compareNotes(ct.before, ct.list));
    ct.unchanged = sameList(ct.before, ct.list);
    if (run.options.keepLists) {
        summary.before = std::move(ct.before);
        summary.after = ct.list;
    }
    run.report.tracks.push_back(std::move(summary));
    // Written now when nothing later changes it: only one track's lists are then held at a time.
    if (finalOnceConverted(map, t, scopeFirst))
        return writeConverted(track, t, ct, map, false, run.report.tracks.back());
    giveSpare(ct.before, spare.before);  // not needed again
    return std::nullopt;
}

// Reads the tempo map of the tracks of `scope` into `map` and converts those
// of them that are chosen.
std::optional<std::string> convertScope(MidiFile& file, const std::vector<size_t>& scope,
                                        const std::vector<bool>& chosen, TempoMap& map, FileRun& run,
                                        std::vector<ConvertedTrack>& tracks)
{
    if (std::none_of(scope.begin(), scope.end(), [&](size_t t) { return chosen[t]; })) {
        map = buildTempoMap(file, scope);
        return std::nullopt;
    }
    ChainSong song;
    song.resolution = file.division;
    song.countRepeats = run.options.countChanges;
    song.growth = &run.growth;
    song.clock = run.options.clock;
    scanScope(file, scope, run.fit, map, song.regions);
    if (auto error = checkTempoFits(map, run.fit)) return error;
    for (size_t t : scope)
        if (chosen[t])
            if (auto error = convertChosenTrack(file, t, scope.front(), map, song, run, tracks[t])) return error;
    return std::nullopt;
}

}  // namespace

ConvertReport convertFile(MidiFile& file, const ParsedRequest& options)
{
    size_t count = file.trackCount();
    std::vector<bool> chosen;
    if (zorp::Error error = chooseTracks(options.tracks, count, chosen)) return failed(std::move(error));
    if (options.chain.empty()) return failed(zorp::ErrorKind::usage, "no converter given");
    FileRun run{options, {}, options.fit, GrowthBudget{std::max<int64_t>(options.maxGrowth, 1)}, {}};
    std::vector<LoadedPlugin> plugins;
    if (auto failure = prepareChain(file, options, plugins, run.steps, run.fit, run.report.log)) return *failure;

    std::vector<ConvertedTrack> tracks(count);
    auto scopes = tempoScopes(file);
    std::vector<TempoMap> maps(scopes.size());
    std::vector<size_t> scopeOf(count, 0);
    for (size_t sc = 0; sc < scopes.size(); ++sc) {
        for (size_t t : scopes[sc]) scopeOf[t] = sc;
        if (auto error = convertScope(file, scopes[sc], chosen, maps[sc], run, tracks))
            return failed(zorp::ErrorKind::data, *error);
    }
    if (auto error = writeBack(file, tracks, maps, scopeOf, run.report)) return failed(zorp::ErrorKind::data, *error);
    std::sort(run.report.tracks.begin(), run.report.tracks.end(),
              [](const zorp::TrackReport& a, const zorp::TrackReport& b) { return a.track < b.track; });
    return std::move(run.report);
}
