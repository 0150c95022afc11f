// What a conversion did to a list's notes, for summaries and pictures.
#pragma once

#include <cstddef>
#include <vector>

#include "records.h"

struct NoteChanges {
    size_t notes = 0;  // notes after
    size_t moved = 0, changed = 0, added = 0, removed = 0;
    long eventsAdded = 0;  // other records, after minus before
};

// Whether two lists hold the same records in the same order.
bool sameList(const std::vector<Event>& a, const std::vector<Event>& b);

// Pairs the notes of `before` and `after`: a note kept exactly is neither
// moved nor changed; one that kept its start is changed; the rest of each
// channel and key pair up in time order as moved, the others are added or
// removed.
NoteChanges compareNotes(const std::vector<Event>& before, const std::vector<Event>& after);
