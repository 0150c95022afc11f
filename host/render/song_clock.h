// Ticks to seconds through a file's tempo changes (of every track, as
// players of format 0 and 1 read them), or through its SMPTE frames.
#pragma once

#include <cstdint>
#include <vector>

#include "midi_file.h"

class SongClock {
public:
    explicit SongClock(const MidiFile& file);
    double seconds(uint64_t tick) const;

private:
    struct TempoChange {
        uint64_t tick;
        uint32_t micros;  // per quarter note
        double start;     // the second it takes effect
    };
    double fixedSeconds_ = 0;  // per tick, for SMPTE time
    int division_ = 96;
    std::vector<TempoChange> changes_;
};
