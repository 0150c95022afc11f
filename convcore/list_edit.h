// Editing a locked list: appending behind the end event, sorting, purging
// removed records and recomputing the end time.
#pragma once

#include <cstddef>

#include "entry.h"

// Frees the block and sets *eventBlock to null: the answer to an append
// that does not fit.
void refuseAppend(EventList& list);

// The slot at first + *used for one appended record, to be written in
// place: *used moves on by 8 and the appended flag is set. Null when fewer
// than 8 bytes remain before *capacity: the block has then been freed and
// *eventBlock set to null, and the caller must return 0 at once.
inline Event* appendSlot(EventList& list)
{
    // Refuse when fewer than 8 bytes remain, whatever the capacity, so that
    // nothing is ever written past it.
    if (int64_t(*list.used) + 8 > int64_t(*list.capacity)) {
        refuseAppend(list);
        return nullptr;
    }
    Event* slot = list.first + *list.used / 8;
    *list.used += 8;
    list.appended = true;
    return slot;
}

// Appends one record at first + *used. Returns 1 on success, 0 when the
// block was full and has been freed (see appendSlot).
inline int appendEvent(EventList& list, const Event& e)
{
    Event* slot = appendSlot(list);
    if (!slot) return 0;
    *slot = e;
    return 1;
}

// Sorts `count` records at `first` with compareEvents, stably: records that
// compare equal keep their list order. The first `sortedHead` of them are
// expected in order; only those out of order, and the records behind the
// head, are taken out, sorted and merged back in. Scratch memory from the
// heap; a plain stable sort when none can be had.
void sortRecords(Event* first, size_t count, size_t sortedHead);

// Sorts the *used / 8 records as sortRecords does, the records the list
// came with as its sorted head. Records already in order stay where
// they are; the others (appended ones, ones changed in place) are sorted by
// an insertion or radix sort and merged in from the back, with scratch
// memory from the heap (a plain stable sort when none can be had).
void sortEvents(EventList& list);

// Drops the EV_DELETED records before the first end event, keeping the
// order of the rest, moves the end event down behind them and lowers *used
// by 8 per dropped record. Records behind the end event are not touched.
void purgeDeleted(EventList& list);

// The largest time, or note end, over the records before the first end
// event; 0 when there are none.
int32_t latestEnd(const Event* first);

// Writes latestEnd into the end event's time, lowering it if need be. A
// latest end past the largest 24-bit time is written as that time.
void setEndTime(Event* first);

// Writes latestEnd into the end event's time only when that is later
// (capped at the largest 24-bit time, like setEndTime).
void raiseEndTime(Event* first);

// Gives the end event the largest 24-bit time, so that a sort puts it behind
// every record, before a converter sorts appended records into the list and
// recomputes the end time.
void parkEndEvent(Event* first);
