// Whether the list already holds an envelope's event at a note's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "convcore.h"

// Whether the records before the end event come in time order.
inline bool recordsInTimeOrder(const Event* first)
{
    if (isEndEvent(*first)) return true;
    int32_t lastTime = eventTime(*first);
    for (const Event* e = first + 1; !isEndEvent(*e); ++e) {
        int32_t time = eventTime(*e);
        if (time < lastTime) return false;
        lastTime = time;
    }
    return true;
}

// Any record of the kind at time `at` among all records before the end event.
template <class IsKind>
bool holdsEventAtAnywhere(const Event* first, int32_t at, IsKind isKind)
{
    for (const Event* e = first; !isEndEvent(*e); ++e)
        if (eventTime(*e) == at && isKind(*e)) return true;
    return false;
}

// The same answer for a list in time order, looking only from `from` on:
// every record before `from` must lie before `at`.
template <class IsKind>
bool holdsEventAtFrom(const Event* from, int32_t at, IsKind isKind)
{
    for (const Event* e = from; !isEndEvent(*e) && eventTime(*e) <= at; ++e)
        if (eventTime(*e) == at && isKind(*e)) return true;
    return false;
}

// The times of one kind's records before the end event, sorted: on a list
// not in time order, each question about a time becomes a binary search
// instead of a walk over the whole list. The kinds and times of the records
// before the end event do not change during a call (only values, lengths and
// stages do), so one index per kind serves the whole call. Heap memory: 4
// bytes per record of the kind, until released.
struct KindTimes {
    int32_t* times = nullptr;
    size_t count = 0;
    bool built = false;
};

// Sorts the times. A list that is not in time order is mostly a sorted
// list with a few starts moved: an insertion sort puts those in place in
// about one pass, and gives up for a full sort once it has moved more than
// about four times per time. Sorted whole numbers are sorted whichever way.
inline void sortTimes(int32_t* times, size_t n)
{
    size_t movesLeft = 4 * n;
    for (size_t i = 1; i < n; ++i) {
        if (times[i - 1] <= times[i]) continue;
        int32_t time = times[i];
        size_t j = i;
        for (; j > 0 && times[j - 1] > time; --j) times[j] = times[j - 1];
        times[j] = time;
        if (i - j >= movesLeft) {
            std::sort(times, times + n);
            return;
        }
        movesLeft -= i - j;
    }
}

// False when the memory cannot be had (the index stays unbuilt).
template <class IsKind>
bool buildKindTimes(KindTimes& index, const Event* first, IsKind isKind)
{
    size_t count = 0;
    for (const Event* e = first; !isEndEvent(*e); ++e) count += isKind(*e) ? 1 : 0;
    index.times = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t) + 1));
    if (!index.times) return false;
    size_t n = 0;
    for (const Event* e = first; !isEndEvent(*e); ++e)
        if (isKind(*e)) index.times[n++] = eventTime(*e);
    sortTimes(index.times, n);
    index.count = n;
    index.built = true;
    return true;
}

inline bool kindTimesHold(const KindTimes& index, int32_t at)
{
    return std::binary_search(index.times, index.times + index.count, at);
}

inline void releaseKindTimes(KindTimes& index)
{
    std::free(index.times);
    index = KindTimes{};
}

// holdsEventAtAnywhere through the index, built on first use; the walk
// itself when the index cannot be had.
template <class IsKind>
bool holdsEventAtIndexed(KindTimes& index, const Event* first, int32_t at, IsKind isKind)
{
    if (!index.built && !buildKindTimes(index, first, isKind)) return holdsEventAtAnywhere(first, at, isKind);
    return kindTimesHold(index, at);
}
