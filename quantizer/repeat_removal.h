// Repeats of a key inside a held note: clustered repeats are removed, a
// later attack cuts the held note.
#pragma once

#include <cstdint>

#include "convcore.h"

// For the note at `note`: collects the later notes of its key that start
// before its end; of those within a thirty-second of the survivor, keeps the
// one nearest after a sixteenth-note point and marks the rest for removal;
// cuts the survivor to end one tick before the first later attack. Returns 1
// when anything was collected, else 0 with nothing changed.
int removeRepeats(Event* note, int32_t sixteenth, int32_t thirtySecond);

// Runs removeRepeats on every note of the list and purges it when any note
// had a repeat. The collections follow each key's chain of notes; with
// `directWalks` (the reference the chains are tested against) every note
// walks the records themselves.
void removeAllRepeats(EventList& list, int32_t sixteenth, int32_t thirtySecond, bool directWalks = false);
