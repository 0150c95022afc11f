// How far a note lies from its reference point, in the doubler's six
// distance modes, and whether that distance passes the window.
#pragma once

#include <cstdint>

#include "candidate.h"
#include "event.h"

enum DistanceMode : int {
    DISTANCE_NONE = 0,
    DISTANCE_IN_BAR = 1,         // position in the bar, bars counted from time 0
    DISTANCE_FROM_PREV_START = 2,
    DISTANCE_FROM_PREV_END = 3,
    DISTANCE_FROM_PREV_PHRASE = 4,
    DISTANCE_TO_NEXT_PHRASE = 5,  // zero or negative
};

// A distance in ticks, or none (the note is not tested).
struct NoteDistance {
    bool measured;
    int32_t ticks;
};

// The distance of `note` in `mode`; `first` is the list's first record,
// `previousNote` the note met before it (null for the first note).
NoteDistance noteDistance(const Event* first, const Event* note, const Event* previousNote, int mode, int16_t barTicks);

// No distance, and a distance of exactly -1, pass untested; any other must
// lie in (distanceMin * resolution) >> 4 .. (distanceMax * resolution) >> 4.
bool distancePasses(NoteDistance distance, const CandidateParams& p, int16_t resolution);
