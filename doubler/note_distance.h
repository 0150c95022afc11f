// How far a note lies from its reference point, in the doubler's six
// distance modes, and whether that distance passes the window.
#pragma once

#include <cstdint>

#include "candidate.h"
#include "records.h"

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

// The distance of `note` in the modes that need no phrase marker (in bar,
// from the previous start or end); none in any other mode. `previousNote`
// is the note met before it (null for the first note).
NoteDistance distanceFromBarOrPreviousNote(const Event* note, const Event* previousNote, int mode, int16_t barTicks);

// Where the phrase searches for earlier notes ended, for a scan that asks
// about its notes in list order: each search goes on from there, instead of
// walking back to the previous marker, or ahead to the next one, for every
// note (quadratic in a list with few markers). The doubling pass changes no
// record these searches look at, so the answers stay those of the walks.
struct PhraseSearch {
    const Event* scannedTo = nullptr;       // records after the first, up to here, looked at
    const Event* previousMarker = nullptr;  // the last one of them that is a marker with byte 5 zero
    const Event* nextMarker = nullptr;      // what the last forward search found
};

// The distance of `note` in `mode`, for notes asked in list order, the
// phrase modes through `search`. From the previous phrase: the nearest
// marker before the note whose byte 5 is 0, looked for down to the second
// record, failing that the first record (itself its own reference). To the
// next phrase: the first marker (any byte 5) or end event after the note,
// so the distance is zero or negative. `first` is the list's first record.
NoteDistance noteDistance(const Event* first, const Event* note, const Event* previousNote, int mode, int16_t barTicks,
                          PhraseSearch& search);

// The note's distance in `mode`, the phrase modes by walking from the note:
// back to the nearest marker with byte 5 zero (down to the second record,
// failing that the first record, itself its own reference), or ahead to the
// first marker of any kind or the end event: the direct form noteDistance
// is tested against.
inline NoteDistance noteDistanceByWalk(const Event* first, const Event* note, const Event* previousNote, int mode,
                                       int16_t barTicks)
{
    auto measuredFrom = [&](const Event& reference) {
        return NoteDistance{true, eventTime(*note) - eventTime(reference)};
    };
    if (mode == DISTANCE_FROM_PREV_PHRASE) {
        if (note == first) return {true, 0};
        for (const Event* e = note - 1; e > first; --e)
            if (isPhraseMarker(*e) && eventData2(*e) == 0) return measuredFrom(*e);
        return measuredFrom(*first);
    }
    if (mode == DISTANCE_TO_NEXT_PHRASE) {
        const Event* e = note + 1;
        while (!isPhraseMarker(*e) && !isEndEvent(*e)) ++e;
        return measuredFrom(*e);
    }
    return distanceFromBarOrPreviousNote(note, previousNote, mode, barTicks);
}

// No distance, and a distance of exactly -1, pass untested; any other must
// lie in (distanceMin * resolution) >> 4 .. (distanceMax * resolution) >> 4.
bool distancePasses(NoteDistance distance, const CandidateParams& p, int16_t resolution);
