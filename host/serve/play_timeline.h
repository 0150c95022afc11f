// A song as the page's synthesizer plays it: every note in seconds, and
// where each bar begins so the page can show the bar playing.
#pragma once

#include <cstddef>
#include <vector>

#include "midi_file.h"

struct PlayedNote {
    double start = 0, length = 0;  // seconds
    int channel = 1;               // from 1
    int key = 60, velocity = 100;
};

struct PlayTimeline {
    std::vector<PlayedNote> notes;  // by start; at most MAX_PLAYED_NOTES
    std::vector<double> bars;       // the second each bar begins; none for SMPTE time
    double end = 0;                 // the last event, in seconds
    size_t notesLeftOut = 0;        // past MAX_PLAYED_NOTES
};

constexpr size_t MAX_PLAYED_NOTES = 100000;
constexpr size_t MAX_PLAYED_BARS = 10000;

// The timeline of a file whose events are decoded. One tempo map and one
// meter serve the whole file: those of every track merged, as players of
// format 0 and 1 read them (a format-2 file plays its tracks together).
PlayTimeline playTimeline(const MidiFile& file);
