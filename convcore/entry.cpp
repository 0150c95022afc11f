#include "entry.h"

#include <ctime>

#ifndef _WIN32
#include "plugin_clock.h"
#endif

#include "variation.h"

bool usedIsValid(const int32_t* used, const int32_t* capacity)
{
    return *used >= 8 && *used % 8 == 0 && *used <= *capacity;
}

bool openEventList(EventList& list, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used)
{
    if (!usedIsValid(used, capacity)) return false;
    void* start = GlobalLock(*eventBlock);
    // A block that cannot be locked is treated as a failure, list untouched.
    if (!start) return false;
    Event* first = static_cast<Event*>(start);
    int32_t records = *used / 8;
    // Normally the end event is the last record: look there first.
    bool hasEnd = false;
    for (int32_t i = records - 1; i >= 0 && !hasEnd; --i) hasEnd = isEndEvent(first[i]);
    if (!hasEnd) {
        GlobalUnlock(*eventBlock);
        return false;
    }
    list = EventList{first, eventBlock, capacity, used, records, false};
    return true;
}

void closeEventList(const EventList& list) { GlobalUnlock(*list.eventBlock); }

Event* findEndEvent(Event* first)
{
    while (!isEndEvent(*first)) ++first;
    return first;
}

const Event* findEndEvent(const Event* first)
{
    while (!isEndEvent(*first)) ++first;
    return first;
}

// On Windows the C run-time's clock; elsewhere the host platform's, which a
// host can fix per thread and which is the real time otherwise.
#ifdef _WIN32
void seedFromClock() { seedRandom(uint32_t(std::time(nullptr))); }
#else
void seedFromClock() { seedRandom(ZorpClockSeconds()); }
#endif
