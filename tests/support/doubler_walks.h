// The doubler's searches as plain walks over the records: the answers its
// faster forms are checked against.
#pragma once

#include <cstdint>

#include "../../doubler/note_distance.h"
#include "../../doubler/same_key_trim.h"
#include "event.h"

// Walks the records after `note` up to the end event or the first record
// at or after the note's time + n; the first note of the same key met on
// the way gives the length up to its start. Otherwise n.
inline int32_t trimToSameKey(const Event* note, int32_t n)
{
    int32_t limit = eventTime(*note) + n;
    for (const Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < limit; ++e)
        if (isNote(*e) && noteKey(*e) == noteKey(*note)) return eventTime(*e) - eventTime(*note);
    return n;
}

// The trim pass as trimToSameKey for every note in turn (quadratic where
// many long notes overlap). Returns whether any note was marked.
inline bool trimSameKeyOverlapsByWalk(Event* first)
{
    bool marked = false;
    for (Event* e = first; !isEndEvent(*e); ++e)
        if (isNote(*e) && applyTrimmedLength(*e, trimToSameKey(e, noteLength(*e)))) marked = true;
    return marked;
}

// The note's distance in `mode`, the phrase modes by walking from the note:
// back to the nearest marker with byte 5 zero (down to the second record,
// failing that the first record, itself its own reference), or ahead to the
// first marker of any kind or the end event.
inline NoteDistance noteDistanceByWalk(const Event* first, const Event* note, const Event* previousNote, int mode,
                                       int16_t barTicks)
{
    auto measuredFrom = [&](const Event& reference) { return NoteDistance{true, eventTime(*note) - eventTime(reference)}; };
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
