#include "list_edit.h"

#include <algorithm>
#include <cstring>

int appendEvent(EventList& list, const Event& e)
{
    // Refuse when fewer than 8 bytes remain, whatever the capacity, so that
    // nothing is ever written past it.
    if (int64_t(*list.used) + 8 > int64_t(*list.capacity)) {
        GlobalFree(*list.eventBlock);
        *list.eventBlock = nullptr;
        return 0;
    }
    std::memcpy(list.first + *list.used / 8, &e, sizeof(Event));
    *list.used += 8;
    list.appended = true;
    return 1;
}

namespace {
bool ordersBefore(const Event& a, const Event& b) { return compareEvents(a, b) < 0; }
}  // namespace

void sortEvents(EventList& list)
{
    Event* begin = list.first;
    Event* end = begin + *list.used / 8;
    Event* tail = begin + std::min<int32_t>(list.entryRecords, *list.used / 8);
    // The list came sorted and appends go behind it: sort the tail and merge,
    // unless an in-place change (a moved time, a mark) broke the head's order.
    if (std::is_sorted(begin, tail, ordersBefore)) {
        std::stable_sort(tail, end, ordersBefore);
        std::inplace_merge(begin, tail, end, ordersBefore);
    } else {
        std::stable_sort(begin, end, ordersBefore);
    }
}

void purgeDeleted(EventList& list)
{
    Event* read = list.first;
    Event* write = list.first;
    for (;; ++read) {
        if (isEndEvent(*read)) {
            *write = *read;
            return;
        }
        if (isDeleted(*read)) {
            *list.used -= 8;
            continue;
        }
        if (write != read) *write = *read;
        ++write;
    }
}

int32_t latestEnd(const Event* first)
{
    int32_t latest = 0;
    for (const Event* e = first; !isEndEvent(*e); ++e) latest = std::max(latest, isNote(*e) ? noteEnd(*e) : eventTime(*e));
    return latest;
}

namespace {
// A note can end past the largest 24-bit time; stored as is, the end time
// would wrap to an early tick and the end event would no longer come last.
int32_t storableEnd(const Event* first) { return std::min(latestEnd(first), MAX_EVENT_TIME); }
}  // namespace

void setEndTime(Event* first)
{
    int32_t latest = storableEnd(first);
    setEventTime(*findEndEvent(first), latest);
}

void raiseEndTime(Event* first)
{
    int32_t latest = storableEnd(first);
    Event* end = findEndEvent(first);
    if (latest > eventTime(*end)) setEventTime(*end, latest);
}

void parkEndEvent(Event* first) { setEventTime(*findEndEvent(first), MAX_EVENT_TIME); }
