// A song as the page's synthesizer plays it: every note in seconds, and
// where each bar begins so the page can show the bar playing.
#pragma once

#include <cstddef>
#include <vector>

#include "zorp/song_model.h"

struct PlayedNote {
    double start = 0, length = 0;  // seconds
    int channel = 1;               // from 1
    int key = 60, velocity = 100;
};

struct PlayTimeline {
    std::vector<PlayedNote> notes;  // by start; at most MAX_PLAYED_NOTES
    std::vector<double> bars;       // the second each bar begins; none for SMPTE time
    double end = 0;                 // the end of the longest track, in seconds
    size_t notesLeftOut = 0;        // past MAX_PLAYED_NOTES
};

constexpr size_t MAX_PLAYED_NOTES = 100000;
constexpr size_t MAX_PLAYED_BARS = 10000;

// The timeline of a song from its model: the notes in seconds through the
// song's tempo map, the bars as the converters bar the song.
PlayTimeline playTimeline(const zorp::SongModel& song);
