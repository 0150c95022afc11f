/*
 * Both walks share the caller's scan pointer and leave it at the window's end. scanOccupancy marks
 * the notes' parts in the map and flags old markers for removal; phraser.cpp saves the pointer
 * first, so findNoteEnd can walk the same events again when no gap is wide enough.
 */
#include "window_scan.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool endsWalk(const Event& e, const SearchWindow& window) { return isEndEvent(e) || eventTime(e) >= window.hi; }

}  // namespace

void scanOccupancy(Event*& scan, const SearchWindow& window, OccupancyMap& map)
{
    for (; !endsWalk(*scan, window); ++scan) {
        if (isPhraseMarker(*scan)) {
            markDeleted(*scan);
            continue;
        }
        if (!isNote(*scan)) continue;
        // A note is clipped to the window: with lo 100 and hi 120, a note from 90 to 130 covers
        // entries 0 to 20. A note ending before lo gives from >= to, and coverEntries then sets
        // nothing.
        int64_t start = std::max<int64_t>(eventTime(*scan), window.lo);
        int64_t end = std::min<int64_t>(noteEnd(*scan), window.hi);
        coverEntries(map, start - window.lo, end - window.lo);
    }
}

Place findNoteEnd(Event*& scan, const SearchWindow& window)
{
    Place best{false, 0};
    int32_t bestLength = 0;
    int64_t bestDistance = 0;
    for (; !endsWalk(*scan, window); ++scan) {
        if (!isNote(*scan)) continue;
        int32_t length = noteLength(*scan);
        int64_t end = noteEnd(*scan);
        if (length == 0 || end < window.lo || end > window.hi) continue;
        int64_t distance = std::abs(end - window.gridPoint);
        if (length > bestLength || (length == bestLength && distance < bestDistance)) {
            best = Place{true, end};
            bestLength = length;
            bestDistance = distance;
        }
    }
    return best;
}
