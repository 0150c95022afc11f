// Whether the list already holds an envelope's event at a note's end.
#pragma once

#include <cstdint>

#include "convcore.h"

// Whether the records before the end event come in time order.
inline bool recordsInTimeOrder(const Event* first)
{
    for (const Event* e = first; !isEndEvent(*e); ++e)
        if (!isEndEvent(e[1]) && eventTime(e[1]) < eventTime(*e)) return false;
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
