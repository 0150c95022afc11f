// Where a note's distance to the previous phrase marker is measured from.
#pragma once

#include <cstdint>

#include "convcore.h"

// The nearest phrase marker with byte 5 zero before a note, or the list's
// first record when no note comes between; none when another note comes
// first. A note that is the first record is its own reference. Taken from
// what a scan in list order has met, so that the records between two notes
// are not walked back over for every note. Every record before the note
// must have been met, in order. Markers are never changed during a call, so
// meeting one before the notes ahead of it are processed gives what a walk
// back would read later.
struct PreviousMarker {
    bool noteMet = false;    // since the list's start
    bool markerMet = false;  // a marker with byte 5 zero since the last note
    int32_t markerTime = 0;
};

inline void meetRecord(PreviousMarker& met, const Event& e)
{
    if (isNote(e)) {
        met.noteMet = true;
        met.markerMet = false;
    } else if (isPhraseMarker(e) && eventData2(e) == 0) {
        met.markerMet = true;
        met.markerTime = eventTime(e);
    }
}

inline bool previousMarkerMet(const PreviousMarker& met, const Event* first, const Event* note, int32_t& referenceTime)
{
    if (note == first) {
        referenceTime = eventTime(*note);
        return true;
    }
    if (met.markerMet) {
        referenceTime = met.markerTime;
        return true;
    }
    if (met.noteMet) return false;
    referenceTime = eventTime(*first);  // no note and no marker before: the walk ends at the first record
    return true;
}

// The same answer by walking back from the note, record by record, to the
// nearest marker with byte 5 zero, another note or the list's first
// record: the direct form previousMarkerMet is tested against.
inline bool previousMarkerByWalk(const Event* first, const Event* note, int32_t& referenceTime)
{
    if (note == first) {
        referenceTime = eventTime(*note);
        return true;
    }
    for (const Event* e = note - 1;; --e) {
        if (isPhraseMarker(*e) && eventData2(*e) == 0) {
            referenceTime = eventTime(*e);
            return true;
        }
        if (isNote(*e)) return false;
        if (e == first) {
            referenceTime = eventTime(*e);
            return true;
        }
    }
}
