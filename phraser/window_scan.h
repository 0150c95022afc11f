// The two walks over the events of one search window. Both start at the
// scan position, stop at the end event or at the first event at or after the
// window's end, and leave the scan position there.
#pragma once

#include <cstdint>

#include "records.h"
#include "occupancy_map.h"

// Ticks lo up to (not including) hi around the grid point.
struct SearchWindow {
    int64_t lo;
    int64_t hi;
    int64_t gridPoint;
};

// Enters the notes into the map (cleared by the caller) and marks the old
// phrase markers on the way for removal. A note that began before the scan
// position is not seen, even when it still sounds in the window.
void scanOccupancy(Event*& scan, const SearchWindow& window, OccupancyMap& map);

// The end of the longest note that ends inside the window, both window ends
// included; of equally long ones the one ending nearest the grid point, and
// of those the first. Notes of length 0 never count.
Place findNoteEnd(Event*& scan, const SearchWindow& window);
