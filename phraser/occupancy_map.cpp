#include "occupancy_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool obtainOccupancyMap(OccupancyMap& map, int32_t size, bool direct)
{
    map = OccupancyMap{};
    map.direct = direct;
    if (size < 0) return false;
    map.size = size;
    if (size == 0) return true;
    // Fresh zeroed memory: the first window needs no clearing pass, and pages
    // of a large window that no note reaches are never touched.
    map.entries = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
    return map.entries != nullptr;
}

void releaseOccupancyMap(OccupancyMap& map)
{
    std::free(map.entries);
    map.entries = nullptr;
}

void clearOccupancyMap(OccupancyMap& map)
{
    if (map.direct && map.size > 0) std::memset(map.entries, 0, size_t(map.size));
    if (map.setFrom < map.setTo) std::memset(map.entries + map.setFrom, 0, size_t(map.setTo - map.setFrom));
    map.setFrom = map.setTo = 0;
    map.coveredFrom = map.coveredTo = 0;
}

void coverEntries(OccupancyMap& map, int64_t from, int64_t to)
{
    if (from >= to) return;
    if (map.direct) {
        std::memset(map.entries + from, 1, size_t(to - from));
        return;
    }
    if (map.setFrom >= map.setTo) {
        map.setFrom = from;
        map.setTo = to;
    } else {
        map.setFrom = std::min(map.setFrom, from);
        map.setTo = std::max(map.setTo, to);
    }
    if (map.coveredFrom <= from && from <= map.coveredTo && map.coveredFrom < map.coveredTo) {
        // Starts inside the stretch already set: only what reaches past it is new.
        if (to > map.coveredTo) {
            std::memset(map.entries + map.coveredTo, 1, size_t(to - map.coveredTo));
            map.coveredTo = to;
        }
        return;
    }
    std::memset(map.entries + from, 1, size_t(to - from));
    map.coveredFrom = from;
    map.coveredTo = to;
}

namespace {

// findWidestGap entry by entry over the whole window.
Place findWidestGapByWalk(const OccupancyMap& map, int64_t lo, int16_t minGap)
{
    bool anySet = false;
    for (int64_t i = 0; i < map.size; ++i) anySet = anySet || map.entries[i] != 0;
    if (!anySet) return Place{true, lo + map.size / 2};
    int64_t bestStart = 0, bestLength = 0;
    for (int64_t i = 0; i < map.size;) {
        if (map.entries[i] != 0) {
            ++i;
            continue;
        }
        int64_t runStart = i;
        while (i < map.size && map.entries[i] == 0) ++i;
        if (i - runStart > bestLength) {
            bestStart = runStart;
            bestLength = i - runStart;
        }
    }
    if (bestLength < minGap) return Place{false, 0};
    return Place{true, lo + bestStart + bestLength / 2};
}

}  // namespace

Place findWidestGap(const OccupancyMap& map, int64_t lo, int16_t minGap)
{
    if (map.direct) return findWidestGapByWalk(map, lo, minGap);
    if (map.size <= 0 || map.setFrom >= map.setTo) return Place{true, lo + map.size / 2};

    // Entries before setFrom and from setTo on are free, and the entries at
    // setFrom and setTo - 1 are set: the first and last runs are known.
    int64_t bestStart = 0;
    int64_t bestLength = map.setFrom;
    const uint8_t* entries = map.entries;
    int64_t i = map.setFrom;
    while (i < map.setTo) {
        // Entries are exactly 0 or 1, so memchr finds the edges of the runs.
        const void* freeEntry = std::memchr(entries + i, 0, size_t(map.setTo - i));
        if (!freeEntry) break;
        int64_t runStart = static_cast<const uint8_t*>(freeEntry) - entries;
        const void* setEntry = std::memchr(entries + runStart, 1, size_t(map.setTo - runStart));
        // The entry at setTo - 1 is set, so every run inside ends before setTo.
        int64_t runEnd = static_cast<const uint8_t*>(setEntry) - entries;
        if (runEnd - runStart > bestLength) {
            bestStart = runStart;
            bestLength = runEnd - runStart;
        }
        i = runEnd;
    }
    if (map.size - map.setTo > bestLength) {
        bestStart = map.setTo;
        bestLength = map.size - map.setTo;
    }
    if (bestLength < minGap) return Place{false, 0};
    return Place{true, lo + bestStart + bestLength / 2};
}
