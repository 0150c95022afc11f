/*
 * Converts chosen tracks of a MidiFile in place through a chain of plug-in converters, and reports
 * what changed in each. convertFile checks the track indices and the chain and loads every plug-in
 * before any track is touched. Then, per tempo scope, it builds a tempo map, finds the meter,
 * turns each chosen track into an event list, runs the chain over it in order, folds tempo back
 * into the map and compares notes for the summary. A second pass writes back only the tracks whose
 * list or tempo changed. Any error returns a failed report at once.
 */
#include "convert_file.h"

#include <algorithm>
#include <map>

#include "plugin_runner.h"

namespace {

// Per track: `before` keeps the list as first read, for comparison; `list` is what the chain works
// on; `side` holds what trackToList set aside, needed to rebuild events. `converted` stays false
// for tracks not chosen.
struct ConvertedTrack {
    bool converted = false;
    std::vector<Event> before, list;
    TrackSide side;
};

// A report carrying only the failure kind and its message, with no tracks or log.
ConvertReport failed(ConvertFailure kind, std::string error)
{
    ConvertReport report;
    report.failure = kind;
    report.error = std::move(error);
    return report;
}

// One-based for messages: index 0 gives "track 1".
std::string trackName(size_t t) { return "track " + std::to_string(t + 1); }

// Equal only when both lists hold the same events in the same order, compared by their bytes.
bool sameList(const std::vector<Event>& a, const std::vector<Event>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Event& x, const Event& y) {
               return std::equal(std::begin(x.bytes), std::end(x.bytes), std::begin(y.bytes));
           });
}

// Low byte is the numerator, the next byte a power-of-two exponent, capped at 31 so the shift
// stays defined: 0x0204 gives "4/4" and 0x0308 gives "8/8".
std::string describeMeter(uint32_t timeSig)
{
    return std::to_string(timeSig & 0xFF) + "/" + std::to_string(1u << std::min((timeSig >> 8) & 0xFF, 31u));
}

}  // namespace

// Format 2 gives one scope per track, since its tracks are independent songs; any other format
// gives one scope holding every track. With no tracks, format 2 yields no scope and the others one
// empty scope.
std::vector<std::vector<size_t>> tempoScopes(const MidiFile& file)
{
    std::vector<std::vector<size_t>> scopes;
    size_t count = file.trackCount();
    if (file.format == 2) {
        for (size_t t = 0; t < count; ++t) scopes.push_back({t});
        return scopes;
    }
    scopes.emplace_back();
    for (size_t t = 0; t < count; ++t) scopes.back().push_back(t);
    return scopes;
}

// Notes are grouped by channel and key, sorted by time, length and velocity, and notes present on
// both sides are removed as multisets. What remains is paired in order: a different time counts as
// moved, otherwise as changed. For example, before {0, 480} and after {0, 500} give one move.
// Unpaired notes count as added or removed. The counters are added to, but `notes` is reset to the
// total after. eventsAdded is the net change in other events and can be negative.
void compareNotes(const std::vector<Event>& before, const std::vector<Event>& after, TrackSummary& summary)
{
    auto notesOf = [](const std::vector<Event>& list) {
        std::map<int, std::vector<Event>> byKey;  // channel and key
        for (const Event& e : list)
            if (isNote(e)) byKey[noteChannel(e) << 7 | noteKey(e)].push_back(e);
        return byKey;
    };
    auto identity = [](const Event& e) {
        return std::tuple(eventTime(e), noteLength(e), noteVelocity(e));
    };
    auto was = notesOf(before), now = notesOf(after);
    summary.notes = 0;
    for (auto& [key, notes] : now) summary.notes += notes.size();
    std::vector<int> keys;
    for (auto& [key, notes] : was) keys.push_back(key);
    for (auto& [key, notes] : now) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (int key : keys) {
        auto a = was[key], b = now[key];
        auto less = [&](const Event& x, const Event& y) { return identity(x) < identity(y); };
        std::sort(a.begin(), a.end(), less);
        std::sort(b.begin(), b.end(), less);
        // Notes kept exactly drop out; the rest pair up in time order.
        std::vector<Event> restA, restB;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(restA), less);
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(restB), less);
        size_t paired = std::min(restA.size(), restB.size());
        for (size_t i = 0; i < paired; ++i)
            ++(eventTime(restA[i]) != eventTime(restB[i]) ? summary.moved : summary.changed);
        summary.added += restB.size() - paired;
        summary.removed += restA.size() - paired;
    }
    auto others = [](const std::vector<Event>& list) {
        return long(std::count_if(list.begin(), list.end(), [](const Event& e) { return !isNote(e) && !isEndEvent(e); }));
    };
    summary.eventsAdded = others(after) - others(before);
}

ConvertReport convertFile(MidiFile& file, const ConvertOptions& options)
{
    size_t count = file.trackCount();
    // With no track named, every track is chosen; named indices are zero-based, and a repeated
    // index is harmless.
    std::vector<bool> chosen(count, options.tracks.empty());
    for (size_t t : options.tracks) {
        if (t >= count)
            return failed(ConvertFailure::usage,
                          "there is no track " + std::to_string(t + 1) + "; the file has " + std::to_string(count));
        chosen[t] = true;
    }
    if (options.chain.empty()) return failed(ConvertFailure::usage, "no converter given");
    std::vector<LoadedPlugin> plugins(options.chain.size());
    ConvertReport report;
    for (size_t i = 0; i < options.chain.size(); ++i) {
        const ConverterSettings& s = options.chain[i];
        // Checked for each converter before it loads, so the SMPTE refusal names the first
        // converter that needs a resolution and has none set.
        if (file.smpte() && s.spec->needsResolution && !s.resolution)
            return failed(ConvertFailure::data,
                          s.spec->name + " needs ticks per quarter note, and the file counts SMPTE time; only the "
                                         "smoother runs on it (or set " +
                              s.spec->name + ".resolution)");
        // Every plug-in is loaded before any track is converted, so a missing one fails with the
        // file still untouched.
        if (auto error = loadPlugin(s.spec->name, options.pluginDirectories, plugins[i]))
            return failed(ConvertFailure::data, *error);
        report.log.push_back("loaded " + plugins[i].path);
    }

    std::vector<ConvertedTrack> tracks(count);
    std::vector<TempoMap> maps;
    std::vector<size_t> scopeOf(count, 0);
    auto scopes = tempoScopes(file);
    for (size_t sc = 0; sc < scopes.size(); ++sc) {
        const auto& scope = scopes[sc];
        for (size_t t : scope) scopeOf[t] = sc;
        // A map is built even for scopes with no chosen track, because write-back may still retime
        // those tracks from it.
        maps.push_back(buildTempoMap(file, scope));
        if (std::none_of(scope.begin(), scope.end(), [&](size_t t) { return chosen[t]; })) continue;
        uint32_t meter = 0;
        // The meter is found only for scopes that convert something; a converter's own timeSig
        // overrides it below.
        if (auto error = scopeMeter(file, scope, options.fit, meter)) return failed(ConvertFailure::data, *error);
        TempoMap& map = maps.back();
        for (size_t t : scope) {
            if (!chosen[t]) continue;
            ConvertedTrack& ct = tracks[t];
            if (auto error = trackToList(file.track(t), map, options.fit, ct.list, ct.side))
                return failed(ConvertFailure::data, trackName(t) + ": " + *error);
            // Snapshot before the chain, used by compareNotes and by sameList to decide whether to
            // rewrite.
            ct.before = ct.list;
            ct.converted = true;
            TrackSummary summary;
            summary.track = t;
            summary.converted = true;
            summary.clampedLengths = ct.side.clampedLengths;
            for (size_t i = 0; i < options.chain.size(); ++i) {
                const ConverterSettings& s = options.chain[i];
                CallArguments args{s.block, s.scale, s.base, s.timeSig.value_or(meter),
                                   s.resolution.value_or(file.division), s.controller};
                // Normalized before each call, so every converter in the chain receives a
                // normalized list, whatever the previous one left.
                normalizeList(ct.list);
                RunOutcome outcome = runPlugin(plugins[i], args, ct.list);
                if (!outcome.ok)
                    return failed(ConvertFailure::data, trackName(t) + ": " + s.spec->name + " " + outcome.error);
                summary.retries += outcome.retries;
                report.log.push_back(trackName(t) + ": " + s.spec->name + " done (" +
                                     std::to_string(ct.list.size()) + " records, meter " +
                                     describeMeter(args.timeSig) + ", resolution " + std::to_string(args.resolution) +
                                     (outcome.retries ? ", block grown " + std::to_string(outcome.retries) + " times"
                                                      : "") +
                                     ")");
            }
            normalizeList(ct.list);
            // Tempo events are folded into the scope's map, keyed to its first track: the track
            // itself in format 2, track 0 otherwise.
            if (auto error = absorbTempo(ct.list, map, scope.front()))
                return failed(ConvertFailure::data, trackName(t) + ": " + *error);
            compareNotes(ct.before, ct.list, summary);
            if (options.keepLists) {
                summary.before = ct.before;
                summary.after = ct.list;
            }
            report.tracks.push_back(summary);
        }
    }

    // Write back: a converted track from its list, a track whose tempo
    // events changed with the new ones; every other track stays as read.
    for (size_t t = 0; t < count; ++t) {
        const TempoMap& map = maps[scopeOf[t]];
        MidiTrack& track = file.track(t);
        ConvertedTrack& ct = tracks[t];
        bool tempoChanged = tempoChangedFor(map, t);
        // Found for every converted track, which always pushed a summary above; it is dereferenced
        // only in that branch.
        auto summary = std::find_if(report.tracks.begin(), report.tracks.end(),
                                    [&](const TrackSummary& s) { return s.track == t; });
        if (ct.converted && (tempoChanged || !sameList(ct.before, ct.list))) {
            WriteBackStats stats;
            std::vector<MidiEvent> events;
            if (auto error = listToEvents(ct.list, ct.side, map, t, events, stats))
                return failed(ConvertFailure::data, trackName(t) + ": " + *error);
            track.events = std::move(events);
            track.rawValid = false;
            summary->rewritten = true;
            summary->silentNotes = stats.silentNotes;
        } else if (!ct.converted && tempoChanged) {
            track.events = retempoTrack(track, map, t);
            track.rawValid = false;
            TrackSummary s;
            s.track = t;
            s.rewritten = true;
            report.tracks.push_back(s);
        }
    }
    // Summaries from the write-back pass were appended after the converted ones, so they are
    // sorted by track here.
    std::sort(report.tracks.begin(), report.tracks.end(),
              [](const TrackSummary& a, const TrackSummary& b) { return a.track < b.track; });
    return report;
}
