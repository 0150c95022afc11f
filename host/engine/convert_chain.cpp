#include "engine/convert_chain.h"

#include <algorithm>
#include <bit>

#include "lists/meter_regions.h"
#include "lists/track_parts.h"

namespace {

// Room for the records a converter appends: half the list again (a doubled
// note, a phrase marker per bar, a closing event per note), so that a long
// list seldom needs the block grown and the call repeated.
int32_t spareRecordsFor(const std::vector<Event>& list)
{
    return int32_t(std::clamp<size_t>(list.size() / 2, 256, size_t(1) << 26));
}

size_t countNotes(const std::vector<Event>& list)
{
    return size_t(std::count_if(list.begin(), list.end(), [](const Event& e) { return isNote(e); }));
}

// One call of the step's converter on `list`, with the meter `timeSig`.
std::optional<std::string> callOnce(std::vector<Event>& list, const ChainStep& step, uint32_t timeSig,
                                    const ChainSong& song, const std::string& where, ChainTally& tally)
{
    const ConverterSettings& s = *step.settings;
    CallArguments args{s.block, s.scale, s.base, timeSig, s.resolution.value_or(song.resolution), s.controller,
                       song.clock};
    bool repeats = song.countRepeats && s.info == &quantizerInfo();
    size_t notesBefore = repeats ? countNotes(list) : 0;
    int64_t before = int64_t(list.size());
    int64_t most = song.growth ? before + std::max<int64_t>(song.growth->left(), 0) : INT64_MAX;
    RunOutcome outcome = runPlugin(*step.plugin, args, list, spareRecordsFor(list), most);
    if (outcome.tooLong)
        return s.info->name + " would add more records than the file may grow by (" +
               std::to_string(song.growth->factor) +
               " times its records plus 1048576; --max-growth raises the factor)";
    if (!outcome.ok) return s.info->name + " " + outcome.error;
    normalizeList(list);
    if (song.growth) song.growth->added += int64_t(list.size()) - before;
    if (repeats) tally.repeatsRemoved += notesBefore - std::min(notesBefore, countNotes(list));
    tally.retries += outcome.retries;
    tally.pluginSeconds += outcome.callSeconds;
    tally.log.push_back(where + ": " + s.info->name + " done (" + std::to_string(list.size()) + " records, meter " +
                        describeMeter(args.timeSig) + ", resolution " + std::to_string(args.resolution) +
                        (outcome.retries ? ", block grown " + std::to_string(outcome.retries) + " times" : "") + ")");
    return std::nullopt;
}

// The step on `list`: once with its meter, or, when it reads the meter
// and the song changes meter, once per region.
std::optional<std::string> runStep(std::vector<Event>& list, const ChainStep& step, const ChainSong& song,
                                   const std::string& where, ChainTally& tally)
{
    const ConverterSettings& s = *step.settings;
    if (s.timeSig || !s.info->readsMeter || song.regions.size() == 1)
        return callOnce(list, step, s.timeSig.value_or(song.regions.front().timeSig), song, where, tally);
    std::vector<Event> out;
    out.reserve(list.size());
    int32_t end = eventTime(list.back());
    for (size_t r = 0; r < song.regions.size(); ++r) {
        const MeterRegion& region = song.regions[r];
        if (region.start > uint64_t(end)) break;  // nothing of the list lies there
        int32_t start = int32_t(region.start);
        int64_t stop = r + 1 < song.regions.size() ? int64_t(song.regions[r + 1].start) : INT64_MAX;
        std::vector<Event> part = regionList(list, start, stop);
        if (part.size() == 1) continue;  // only its end
        std::string at = where + ", from tick " + std::to_string(start) + " in " + describeMeter(region.timeSig);
        if (auto error = callOnce(part, step, region.timeSig, song, at, tally))
            return error->insert(0, "from tick " + std::to_string(start) + ": ");
        end = std::max(end, putRegionBack(part, start, out));
    }
    out.push_back(makeEvent(end, STATUS_META, EV_END, 0));
    normalizeList(out);
    list.swap(out);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> runChain(std::vector<Event>& list, const TrackSide& side, uint16_t present,
                                    const std::vector<ChainStep>& steps, const ChainSong& song,
                                    const std::string& where, ChainTally& tally)
{
    for (const ChainStep& step : steps) {
        uint16_t inScope = step.channels & present;
        if (present && !inScope) continue;
        tally.ran = true;
        tally.channels |= inScope;
        if (inScope == present) {  // the whole list, also one of no channel
            if (auto error = runStep(list, step, song, where, tally)) return error;
            continue;
        }
        PartChoice choice{inScope, false, true, true};
        std::vector<Event> part = takePart(list, side, choice);
        if (auto error = runStep(part, step, song, where, tally)) return error;
        std::vector<Event> records(part.begin(), part.end() - 1);  // all but the end event
        replacePart(list, side, choice, records, endTimeOf(part));
    }
    return std::nullopt;
}
