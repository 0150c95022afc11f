// Shortening notes that run into a later note of the same key, on a list
// sorted up to its first end event.
#pragma once

#include <cstdint>

#include "records.h"

// Gives the note the trimmed length, or marks it for removal when nothing
// is left of it. Returns whether it was marked.
inline bool applyTrimmedLength(Event& note, int32_t length)
{
    if (length < 1) {
        markDeleted(note);
        return true;
    }
    if (length != noteLength(note)) setNoteLength(note, length);
    return false;
}

// Cuts every note where the next note of its key starts, when that is
// before its end, in one backward sweep instead of a walk ahead from every
// note. A walk from a note up to its end would meet the next note of the
// same key exactly when that note starts before the end (in a sorted list
// every record between starts no later), so only the next note of each key
// matters. Shortening or marking a note leaves its time as it was, and the
// table keeps it under its key, so each note can be changed as soon as the
// sweep has passed it, just as forward walks would see later notes
// unchanged. Returns whether any note was marked.
inline bool trimSameKeyOverlaps(Event* first)
{
    const Event* nextOfKey[128] = {};
    Event* end = first;
    while (!isEndEvent(*end)) ++end;
    bool marked = false;
    for (Event* e = end; e != first;) {
        --e;
        if (!isNote(*e)) continue;
        int key = noteKey(*e);
        int32_t n = noteLength(*e);
        const Event* next = nextOfKey[key];
        int32_t length = next && eventTime(*next) < eventTime(*e) + n ? eventTime(*next) - eventTime(*e) : n;
        nextOfKey[key] = e;
        if (applyTrimmedLength(*e, length)) marked = true;
    }
    return marked;
}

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
// many long notes overlap): the direct form trimSameKeyOverlaps is tested
// against. Returns whether any note was marked.
inline bool trimSameKeyOverlapsByWalk(Event* first)
{
    bool marked = false;
    for (Event* e = first; !isEndEvent(*e); ++e)
        if (isNote(*e) && applyTrimmedLength(*e, trimToSameKey(e, noteLength(*e)))) marked = true;
    return marked;
}
