// The articulator's searches as plain walks over the records: the answers
// its faster forms are checked against.
#pragma once

#include <cstdint>

#include "event.h"

// The walk back from the note: the nearest phrase marker with byte 5 zero,
// or the list's first record when no note comes between; false when another
// note comes first. A note that is the first record is its own reference.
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
