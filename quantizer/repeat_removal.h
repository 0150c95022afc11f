// Repeats of a key inside a held note: clustered repeats are removed, a
// later attack cuts the held note.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convcore.h"

// For the note at `note`: collects the later notes of its key that start
// before its end; of those within a thirty-second of the survivor, keeps the
// one nearest after a sixteenth-note point and marks the rest for removal;
// cuts the survivor to end one tick before the first later attack. Returns 1
// when anything was collected, else 0 with nothing changed.
int removeRepeats(Event* note, int32_t sixteenth, int32_t thirtySecond);

// Records a note's walk passes before the index of every key's chain of
// notes is built and taken instead: most notes end within a few records.
constexpr size_t REPEAT_WALK_LIMIT = 64;

// Runs removeRepeats on every note of the list and purges it when any note
// had a repeat. Walks longer than `walkLimit` records follow each key's
// chain of notes instead; with `directWalks` (the reference the faster
// collections are tested against) every note walks the records themselves,
// in list order.
void removeAllRepeats(EventList& list, int32_t sixteenth, int32_t thirtySecond, bool directWalks = false,
                      size_t walkLimit = REPEAT_WALK_LIMIT);
