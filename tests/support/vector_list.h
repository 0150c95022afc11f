// An EventList over records held in a vector, for running a pass of the
// framework or a converter directly. There is no movable block behind it:
// appends go into the vector's spare records up to its size.
#pragma once

#include <vector>

#include "entry.h"

struct VectorList {
    HGLOBAL noBlock = nullptr;
    int32_t used;
    int32_t capacity;
    EventList list;

    // The first `usedRecords` records are the list, the first `entryRecords`
    // of them the part that came sorted.
    VectorList(std::vector<Event>& records, int32_t usedRecords, int32_t entryRecords)
        : used(usedRecords * 8), capacity(int32_t(records.size() * 8))
    {
        list.first = records.data();
        list.eventBlock = &noBlock;
        list.capacity = &capacity;
        list.used = &used;
        list.entryRecords = entryRecords;
    }
    VectorList(const VectorList&) = delete;
    VectorList& operator=(const VectorList&) = delete;
};
