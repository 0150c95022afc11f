/*
 * Converts ticks to seconds with exact integer sums. The constructor works out the scaled time at
 * each tempo's tick. scaledMicros adds the ticks since the last tempo at or before a tick, at that
 * tempo's rate, and toSeconds divides by the denominator once.
 */
#include "lists/song_clock.h"

#include <algorithm>

SongClock::SongClock(std::vector<TempoPoint> tempos, uint16_t division) : tempos_(std::move(tempos))
{
    if (division & 0x8000) {
        smpte_ = true;
        // The high byte is the frame rate negated, as a signed byte; -25 gives 25 frames a second.
        int fps = -int(int8_t(division >> 8));
        uint64_t perFrame = std::max<uint64_t>(division & 0xFF, 1);
        // 29 frames a second is the drop-frame rate, 30000 frames in 1001 seconds.
        if (fps == 29) tickMicros_ = 1001000000, denominator_ = 30000 * perFrame;
        else tickMicros_ = 1000000, denominator_ = uint64_t(std::max(fps, 1)) * perFrame;
        // SMPTE time does not use the tempo map, so it is dropped and startScaled_ stays empty.
        tempos_.clear();
        return;
    }
    // A division of 0 cannot time anything; read as 1 so that times stay finite.
    denominator_ = std::max<uint64_t>(division, 1);
    startScaled_.reserve(tempos_.size());
    WideMicros scaled = 0;
    uint64_t tick = 0;
    uint32_t micros = 500000;
    for (const TempoPoint& t : tempos_) {
        // Each point adds the span since the previous point at the previous tempo, and 500000
        // microseconds per quarter note before the first point.
        scaled += (WideMicros)(t.tick - tick) * micros;
        startScaled_.push_back(scaled);
        tick = t.tick;
        micros = t.micros;
    }
}

WideMicros SongClock::scaledMicros(uint64_t tick) const
{
    if (smpte_) return (WideMicros)tick * tickMicros_;
    auto after = std::upper_bound(tempos_.begin(), tempos_.end(), tick,
                                  [](uint64_t t, const TempoPoint& p) { return t < p.tick; });
    // Before the first tempo point, the default of 500000 microseconds per quarter note holds.
    if (after == tempos_.begin()) return (WideMicros)tick * 500000;
    size_t i = size_t(after - tempos_.begin()) - 1;
    return startScaled_[i] + (WideMicros)(tick - tempos_[i].tick) * tempos_[i].micros;
}

double SongClock::toSeconds(WideMicros scaled) const
{
    // Whole microseconds and the fraction apart: each fits a double's precision.
    WideMicros whole = scaled / denominator_;
    // The remainder is below the denominator, so it fits 64 bits.
    uint64_t rest = uint64_t(scaled % denominator_);
    return double(whole) / 1e6 + double(rest) / (double(denominator_) * 1e6);
}

double SongClock::seconds(uint64_t tick) const { return toSeconds(scaledMicros(tick)); }
