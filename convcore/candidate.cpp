/*
 * Shared selection of free-standing notes: the scan's note history and largest end are updated
 * first, then free start, stage, key window and length window are tested.
 */
#include "candidate.h"

#include <algorithm>

bool candidateBeforeDistance(CandidateScan& scan, const Event* note, const CandidateParams& p, int16_t resolution)
{
    scan.previousNote = scan.lastNote;
    scan.lastNote = note;
    // The largest end is taken before this note raises it, so only earlier notes can block its
    // start.
    int32_t blockingEnd = scan.maxEnd;
    scan.maxEnd = std::max(scan.maxEnd, noteEnd(*note));

    if (eventTime(*note) < blockingEnd) return false;
    if (noteStage(*note) >= p.ownStage) return false;

    int32_t key = noteKey(*note);
    int32_t reference = 0;
    if (p.pitchRelative != 0) reference = scan.previousNote ? noteKey(*scan.previousNote) : key;
    if (key < reference + p.pitchLow || key > reference + p.pitchHigh) return false;

    if (p.lengthWindowOn != 0) {
        int32_t length = noteLength(*note);
        // Lengths are in sixteenths of a quarter note: at resolution 96, lengthMin 8 gives
        // (8*96)>>4 = 48 ticks.
        if (length < (int32_t(p.lengthMin) * resolution) >> 4 || length > (int32_t(p.lengthMax) * resolution) >> 4)
            return false;
    }
    return true;
}

const Event* nextNoteOrEnd(const Event* note)
{
    const Event* e = note + 1;
    while (!isNote(*e) && !isEndEvent(*e)) ++e;
    return e;
}
