// The phraser's occupancy map: one byte per tick of a search window, 0 for
// free and 1 for covered by a note, and the search for its widest free run.
#pragma once

#include <cstdint>

// Entry i stands for tick lo + i of the window being looked at. Besides the
// bytes the map remembers which part of them has been set since the last
// clear, so that a clear and a search cost what the notes covered rather
// than the whole window.
struct OccupancyMap {
    uint8_t* entries = nullptr;
    int64_t size = 0;  // W, the window length in ticks
    // Every set entry lies in [setFrom, setTo); nothing is set when setFrom >= setTo.
    int64_t setFrom = 0;
    int64_t setTo = 0;
    // The last stretch known to be wholly set: notes that come in time order
    // and overlap write each entry once.
    int64_t coveredFrom = 0;
    int64_t coveredTo = 0;
    // Every clear, cover and search goes over the whole window, entry by
    // entry: the direct form the faster ones are tested against.
    bool direct = false;
};

// Where a marker goes, when a search finds a place for one.
struct Place {
    bool found;
    int64_t time;
};

// Obtains a cleared map of `size` entries, `direct` as the map's field.
// False for a negative size or when the memory cannot be had; a size of 0
// succeeds without taking any memory.
bool obtainOccupancyMap(OccupancyMap& map, int32_t size, bool direct = false);

void releaseOccupancyMap(OccupancyMap& map);

// Clears every entry (only those that can have been set are touched).
void clearOccupancyMap(OccupancyMap& map);

// Sets the entries from `from` up to but not including `to`, both in 0..size.
void coverEntries(OccupancyMap& map, int64_t from, int64_t to);

// The middle of the longest run of free entries, runs at either end of the
// window included; of equally long runs the first. Not found when that run is
// shorter than minGap. An empty window or one with nothing set gives its
// middle, lo + size / 2.
Place findWidestGap(const OccupancyMap& map, int64_t lo, int16_t minGap);
