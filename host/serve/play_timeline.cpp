#include "play_timeline.h"

#include <algorithm>
#include <deque>
#include <map>
#include <numeric>

#include "bar_length.h"
#include "track_list.h"

namespace {

struct TempoChange {
    uint64_t tick;
    uint32_t micros;  // per quarter note
};

// Ticks to seconds through the file's tempo changes.
class Clock {
public:
    Clock(const MidiFile& file)
    {
        if (file.smpte()) {
            int fps = -int(int8_t(file.division >> 8));
            int perFrame = file.division & 0xFF;
            fixedSeconds_ = 1.0 / (std::max(fps, 1) * std::max(perFrame, 1));
            return;
        }
        division_ = std::max<int>(file.division, 1);
        for (size_t t = 0; t < file.trackCount(); ++t)
            for (const MidiEvent& e : file.track(t).events)
                if (e.isMeta(META_TEMPO) && e.data.size() == 3)
                    changes_.push_back({e.tick, uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2]});
        std::stable_sort(changes_.begin(), changes_.end(), [](auto& a, auto& b) { return a.tick < b.tick; });
        double seconds = 0;
        uint64_t tick = 0;
        uint32_t micros = 500000;
        for (const TempoChange& c : changes_) {
            seconds += double(c.tick - tick) * micros / 1e6 / division_;
            starts_.push_back(seconds);
            tick = c.tick;
            micros = std::max<uint32_t>(c.micros, 1);
        }
    }

    double seconds(uint64_t tick) const
    {
        if (fixedSeconds_) return double(tick) * fixedSeconds_;
        auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                      [](uint64_t t, const TempoChange& c) { return t < c.tick; });
        if (after == changes_.begin()) return double(tick) * 0.5 / division_;
        size_t i = size_t(after - changes_.begin()) - 1;
        return starts_[i] + double(tick - changes_[i].tick) * changes_[i].micros / 1e6 / division_;
    }

    bool smpte() const { return fixedSeconds_ != 0; }
    int division() const { return division_; }

private:
    double fixedSeconds_ = 0;
    int division_ = 96;
    std::vector<TempoChange> changes_;
    std::vector<double> starts_;  // the second each change takes effect
};

// Pairs each note-on with the first open note-off of its channel and key;
// a note left sounding lasts to the end of its track.
void addTrackNotes(const MidiTrack& track, const Clock& clock, std::vector<PlayedNote>& notes, size_t& leftOut)
{
    std::map<int, std::deque<std::pair<uint64_t, int>>> open;  // channel * 128 + key: start tick, velocity
    auto close = [&](int slot, uint64_t tick) {
        auto [start, velocity] = open[slot].front();
        open[slot].pop_front();
        if (notes.size() >= MAX_PLAYED_NOTES) {
            ++leftOut;
            return;
        }
        double begin = clock.seconds(start);
        notes.push_back({begin, clock.seconds(tick) - begin, slot / 128 + 1, slot % 128, velocity});
    };
    uint64_t last = 0;
    for (const MidiEvent& e : track.events) {
        last = std::max(last, e.tick);
        int kind = e.status & 0xF0;
        if ((kind != 0x80 && kind != 0x90) || e.data.size() < 2) continue;
        int slot = (e.status & 0x0F) * 128 + (e.data[0] & 0x7F);
        if (kind == 0x90 && e.data[1] > 0)
            open[slot].push_back({e.tick, e.data[1]});
        else if (!open[slot].empty())
            close(slot, e.tick);
    }
    for (auto& [slot, starts] : open)
        while (!starts.empty()) close(slot, last);
}

// Bar starts as the converters bar the song: the meters of every track, the
// first holding from tick 0 (4/4 when there is none), each change starting
// a bar where it stands.
std::vector<double> barStarts(const MidiFile& file, const Clock& clock, uint64_t endTick)
{
    std::vector<double> bars;
    if (clock.smpte()) return bars;
    std::vector<size_t> everyTrack(file.trackCount());
    std::iota(everyTrack.begin(), everyTrack.end(), size_t(0));
    TempoMap tempo;
    std::vector<MeterRegion> meters;
    scanScope(file, everyTrack, FitOptions{}, tempo, meters);
    auto ticksPerBar = [&](const MeterRegion& m) { return uint64_t(barLength(m.timeSig, clock.division()).barTicks); };
    uint64_t barTicks = ticksPerBar(meters.front());
    size_t next = 1;
    for (uint64_t tick = 0; tick <= endTick && bars.size() < MAX_PLAYED_BARS;) {
        while (next < meters.size() && meters[next].start <= tick) barTicks = ticksPerBar(meters[next++]);
        bars.push_back(clock.seconds(tick));
        uint64_t following = tick + barTicks;
        if (next < meters.size() && meters[next].start < following) following = meters[next].start;
        tick = following;
    }
    return bars;
}

}  // namespace

PlayTimeline playTimeline(const MidiFile& file)
{
    PlayTimeline timeline;
    Clock clock(file);
    uint64_t endTick = 0;
    for (size_t t = 0; t < file.trackCount(); ++t) {
        const MidiTrack& track = file.track(t);
        if (!track.events.empty()) endTick = std::max(endTick, track.events.back().tick);
        addTrackNotes(track, clock, timeline.notes, timeline.notesLeftOut);
    }
    std::stable_sort(timeline.notes.begin(), timeline.notes.end(),
                     [](const PlayedNote& a, const PlayedNote& b) { return a.start < b.start; });
    timeline.bars = barStarts(file, clock, endTick);
    timeline.end = clock.seconds(endTick);
    return timeline;
}
