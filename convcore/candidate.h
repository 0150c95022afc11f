// Choosing free-standing notes: stage, key window, length window, a
// converter's own distance test, and a free end.
#pragma once

#include <cstdint>

#include "records.h"

// The selection fields of a converter's parameter block.
struct CandidateParams {
    int16_t ownStage;
    int16_t pitchLow;
    int16_t pitchHigh;
    int16_t pitchRelative;
    int16_t lengthWindowOn;
    int16_t lengthMin;  // sixteenths of a quarter note
    int16_t lengthMax;
    int16_t distanceMode;
    int16_t distanceMin;
    int16_t distanceMax;
};

// State of one scan over the list.
struct CandidateScan {
    const Event* previousNote = nullptr;  // the note met before the one under test
    const Event* lastNote = nullptr;      // the last note met
    int32_t maxEnd = 0;                   // largest note end met so far
};

struct CandidateResult {
    bool candidate;
    const Event* resume;  // where the scan goes on
};

// Bookkeeping and the tests before the distance: free start, stage, key
// window, length window. Returns whether the note passed them.
bool candidateBeforeDistance(CandidateScan& scan, const Event* note, const CandidateParams& p, int16_t resolution);

// The first record after the note that is a note or the end event.
const Event* nextNoteOrEnd(const Event* note);

// Tests one note met by the scan, in order: bookkeeping, free start, stage,
// key window, length window, then `distance(note, scan)` (the converter's
// test: true passes), then the free end against the next note or the end
// event. On a failure before the free end the scan resumes after the note;
// after the free end test it resumes at that next note.
template <class DistanceTest>
CandidateResult testCandidate(const Event* note, CandidateScan& scan, const CandidateParams& p, int16_t resolution,
                              DistanceTest distance)
{
    if (!candidateBeforeDistance(scan, note, p, resolution) || !distance(note, scan)) return {false, note + 1};
    const Event* next = nextNoteOrEnd(note);
    return {eventTime(*next) >= scan.maxEnd, next};
}
