// Ticks to seconds, exactly: through a tempo map, or the fixed rate of
// SMPTE time. Times are summed as whole numbers (ticks times microseconds
// per quarter note, 128 bits wide) and divided once, so a time is off from
// the true one by less than a microsecond however long the song is.
#pragma once

#include <cstdint>
#include <vector>

// Microseconds times a denominator: 128 bits, so that no sum of a song overflows.
__extension__ typedef unsigned __int128 WideMicros;

struct TempoPoint {
    uint64_t tick = 0;
    uint32_t micros = 500000;  // per quarter note, from `tick` on
};

class SongClock {
public:
    // `tempos` by tick (at one tick the last holds); 500000 before the first.
    // `division` as the header gives it: ticks per quarter note, or SMPTE
    // time when bit 15 is set (the tempo map then does not count).
    SongClock(std::vector<TempoPoint> tempos, uint16_t division);

    double seconds(uint64_t tick) const;

private:
    // Microseconds times the clock's denominator at `tick`.
    WideMicros scaledMicros(uint64_t tick) const;
    double toSeconds(WideMicros scaled) const;

    std::vector<TempoPoint> tempos_;
    std::vector<WideMicros> startScaled_;  // scaledMicros at each tempo's tick
    // Microseconds = ticks * tickMicros / denominator while no tempo counts
    // (SMPTE time); with a tempo map, micros * ticks / denominator.
    bool smpte_ = false;
    uint64_t tickMicros_ = 0;
    uint64_t denominator_ = 1;
};
