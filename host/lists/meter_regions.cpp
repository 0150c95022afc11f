/*
 * Collects the time-signature events of a tempo scope and turns them into meter regions, and cuts
 * a list into one list per region and puts it back. scanScope reads tempo slots and meters in a
 * single pass, while scopeMeter reads only meters and keeps the first. regionList moves a region's
 * records so that they start at tick 0 and gives them their own end event. putRegionBack moves the
 * converted records back, drops their end events and returns the latest end, so both must be
 * called with the same start.
 */
#include "lists/meter_regions.h"

#include <algorithm>

#include "midi/event_decoder.h"

namespace {

// A time-signature event as it was read: its tick, its track, and its first two data bytes as a
// meter word.
struct Meter {
    uint64_t tick;
    size_t track;
    uint32_t word;
};

bool isMeterEvent(const MidiEvent& e) { return e.isMeta(META_TIME_SIGNATURE) && e.data.size() >= 2; }

void collectMeter(std::vector<Meter>& meters, const MidiEvent& e, size_t track)
{
    // The numerator goes to byte 0 and the denominator's exponent to byte 1; 3/4 (data 3, 2) gives
    // 0x0203.
    meters.push_back({e.tick, track, uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8});
}

// The regions the meters divide the song into. The first meter holds from
// tick 0, also when the file names it later; at one tick the last meter read wins.
std::vector<MeterRegion> regionsOf(std::vector<Meter>& meters, bool singleMeter)
{
    // The sort is stable, so meters at one tick keep their read order and the later one overwrites
    // the earlier below.
    std::stable_sort(meters.begin(), meters.end(), [](const Meter& a, const Meter& b) { return a.tick < b.tick; });
    std::vector<MeterRegion> regions{{0, meters.empty() ? 0x0204u : meters.front().word}};
    for (const Meter& m : meters) {
        // With singleMeter the loop ends at once, which leaves the one region with the earliest
        // meter.
        if (singleMeter) break;
        if (m.tick == regions.back().start) regions.back().timeSig = m.word;
        else if (m.word != regions.back().timeSig) regions.push_back({m.tick, m.word});
    }
    // A change back to the meter in force before it, at one tick, joins the two.
    std::vector<MeterRegion> joined;
    // For example, 4/4 at 0, then 3/4 and 4/4 both at tick 96: the second overwrites the first in
    // place, which leaves two 4/4 regions in a row that are merged here.
    for (const MeterRegion& r : regions)
        if (joined.empty() || r.timeSig != joined.back().timeSig) joined.push_back(r);
    return joined;
}

int32_t backInSong(int32_t time, int32_t start)
{
    // Clamped to 0..MAX_EVENT_TIME, so a moved time can be neither negative nor past a record's
    // range.
    return int32_t(std::clamp<int64_t>(int64_t(time) + start, 0, MAX_EVENT_TIME));
}

}  // namespace

std::string describeMeter(uint32_t timeSig)
{
    // The exponent is capped at 31 so that the shift stays defined; 0x0203 reads as 3/4.
    return std::to_string(timeSig & 0xFF) + "/" + std::to_string(1u << std::min((timeSig >> 8) & 0xFF, 31u));
}

std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions&,
                                      uint32_t& timeSig)
{
    std::vector<Meter> meters;
    for (size_t t : scope) {
        // Tracks not flagged mayHoldTempoOrMeter are skipped without being decoded.
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        while (const MidiEvent* e = events.next())
            if (isMeterEvent(*e)) collectMeter(meters, *e, t);
    }
    // Only the front region is wanted, so singleMeter is passed as true.
    timeSig = regionsOf(meters, true).front().timeSig;
    return std::nullopt;
}

void scanScope(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit, TempoMap& map,
               std::vector<MeterRegion>& regions)
{
    map = TempoMap{};
    std::vector<Meter> meters;
    for (size_t t : scope) {
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        for (size_t i = 0; const MidiEvent* next = events.next(); ++i) {
            const MidiEvent& e = *next;
            if (e.status != 0xFF) continue;  // most events: tempo and meter are meta events
            if (isTempoEvent(e)) addTempoSlot(map, e, t, i);
            else if (isMeterEvent(e)) collectMeter(meters, e, t);
        }
    }
    regions = regionsOf(meters, fit.singleMeter);
}

std::vector<Event> regionList(const std::vector<Event>& list, int32_t start, int64_t stop)
{
    // The list must not be empty; the end event is kept out of the searched range.
    auto records = list.end() - 1;  // the end event is last
    auto before = [](const Event& e, int64_t t) { return eventTime(e) < t; };
    // Both bounds are found by binary search, which relies on the list being in time order.
    auto first = std::lower_bound(list.begin(), records, int64_t(start), before);
    auto last = std::lower_bound(first, records, stop, before);
    std::vector<Event> region(first, last);
    // The end starts at the region's length, capped at the list's own end, and then grows to any
    // record end that passes it.
    int64_t end = std::min<int64_t>(stop, eventTime(list.back())) - start;
    for (Event& e : region) {
        setEventTime(e, eventTime(e) - start);
        end = std::max<int64_t>(end, recordEnd(e));
    }
    // Clamped so that the end event fits a record's time.
    region.push_back(makeEvent(int32_t(std::clamp<int64_t>(end, 0, MAX_EVENT_TIME)), STATUS_META, EV_END, 0));
    return region;
}

int32_t putRegionBack(const std::vector<Event>& region, int32_t start, std::vector<Event>& out)
{
    int32_t end = 0;
    for (Event e : region) {
        setEventTime(e, backInSong(eventTime(e), start));
        // End events are not copied; they only raise the returned end.
        if (isEndEvent(e)) end = std::max(end, eventTime(e));
        else out.push_back(e);
    }
    return end;
}
