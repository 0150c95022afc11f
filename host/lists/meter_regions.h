// A list cut at the song's meter changes: one list per meter region, moved
// so that the region's first bar line lies at tick 0, and the converted
// regions put back in place.
#pragma once

#include <cstdint>
#include <vector>

#include "records.h"

// The records of `list` (in time order, end event last) whose time lies
// from `start` up to, not including, `stop`, moved `start` ticks earlier,
// and an end event at the region's length (for the last region, `stop`
// past the list's end: the rest of the list's) or at the latest note end
// among them when that is later.
std::vector<Event> regionList(const std::vector<Event>& list, int32_t start, int64_t stop);

// Appends the records of a converted region, moved back `start` ticks and
// kept within 24-bit times, to `out`; returns the region's end time moved
// back the same way.
int32_t putRegionBack(const std::vector<Event>& region, int32_t start, std::vector<Event>& out);
