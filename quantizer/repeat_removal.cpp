#include "repeat_removal.h"

#include <climits>

namespace {

constexpr int REPEAT_TABLE_SIZE = 128;  // the note and at most 127 repeats

struct RepeatEntry {
    Event* event;
    bool marked;
};

}  // namespace

int removeRepeats(Event* note, int32_t sixteenth, int32_t thirtySecond)
{
    RepeatEntry table[REPEAT_TABLE_SIZE];
    int count = 0;
    table[count++] = RepeatEntry{note, false};
    int32_t noteTime = eventTime(*note);
    int32_t end = noteEnd(*note);
    // Stop at the first record at or after the note's end. A 128th note of
    // the key ends the collection: the table holds 127 repeats.
    for (Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < end && count < REPEAT_TABLE_SIZE; ++e)
        if (isNote(*e) && noteKey(*e) == noteKey(*note)) table[count++] = RepeatEntry{e, false};
    if (count == 1) return 0;

    int survivor = 0;
    int32_t survivorTime = noteTime;
    int32_t bestOffset = noteTime % sixteenth;
    int32_t firstLaterStart = INT32_MAX;
    for (int i = 1; i < count; ++i) {
        int32_t t = eventTime(*table[i].event);
        if (t - survivorTime >= thirtySecond) {
            if (t < firstLaterStart) firstLaterStart = t;
        } else if (t % sixteenth < bestOffset) {
            table[survivor].marked = true;
            survivor = i;
            survivorTime = t;
            bestOffset = t % sixteenth;
        } else {
            table[i].marked = true;
        }
    }

    for (int i = 0; i < count; ++i)
        if (table[i].marked) markDeleted(*table[i].event);
    Event& kept = *table[survivor].event;
    if (noteEnd(kept) > firstLaterStart) {
        int32_t cut = firstLaterStart - eventTime(kept) - 1;
        setNoteLength(kept, cut < 1 ? 1 : cut);
    }
    return 1;
}

void removeAllRepeats(EventList& list, int32_t sixteenth, int32_t thirtySecond)
{
    // Offsets modulo a sixteenth of 0 have no meaning: at resolutions below 4
    // the pass does nothing.
    if (sixteenth <= 0) return;
    bool foundRepeat = false;
    for (Event* e = list.first; !isEndEvent(*e); ++e)
        if (isNote(*e) && removeRepeats(e, sixteenth, thirtySecond)) foundRepeat = true;
    if (foundRepeat) purgeDeleted(list);
}
