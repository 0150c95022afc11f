/*
 * Converts ticks to seconds. The constructor either fixes a per-tick length from SMPTE frames, or
 * gathers every track's tempo events, sorts them by tick and records the second each takes effect.
 * seconds then finds the last change at or before a tick and adds the time since it.
 */
#include "song_clock.h"

#include <algorithm>

SongClock::SongClock(const MidiFile& file)
{
    if (file.smpte()) {
        // The high byte holds the negated frame rate, the low byte ticks per frame: 25 fps at 40
        // ticks gives 1/1000 s a tick.
        int fps = -int(int8_t(file.division >> 8));
        int perFrame = file.division & 0xFF;
        fixedSeconds_ = 1.0 / (std::max(fps, 1) * std::max(perFrame, 1));
        return;
    }
    division_ = std::max<int>(file.division, 1);
    for (size_t t = 0; t < file.trackCount(); ++t)
        for (const MidiEvent& e : file.track(t).events)
            if (e.isMeta(META_TEMPO) && e.data.size() == 3)
                changes_.push_back({e.tick, uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2], 0});
    // Stable, so changes at the same tick keep track order and the last one read governs from that
    // tick.
    std::stable_sort(changes_.begin(), changes_.end(), [](auto& a, auto& b) { return a.tick < b.tick; });
    double seconds = 0;
    uint64_t tick = 0;
    uint32_t micros = 500000;  // 120 beats a minute until the first change
    for (TempoChange& c : changes_) {
        // Each stretch runs at the tempo before it: ticks 0 to 960 at 500000 µs and division 480
        // add 1 second.
        seconds += double(c.tick - tick) * micros / 1e6 / division_;
        c.start = seconds;
        tick = c.tick;
        // A tempo of 0 is taken as 1 µs, so later stretches keep moving.
        micros = c.micros = std::max<uint32_t>(c.micros, 1);
    }
}

double SongClock::seconds(uint64_t tick) const
{
    if (fixedSeconds_) return double(tick) * fixedSeconds_;
    auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                  [](uint64_t t, const TempoChange& c) { return t < c.tick; });
    // Before the first change, 500000 µs a quarter, as in the constructor.
    if (after == changes_.begin()) return double(tick) * 0.5 / division_;
    const TempoChange& c = *(after - 1);
    return c.start + double(tick - c.tick) * c.micros / 1e6 / division_;
}
