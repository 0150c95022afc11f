// The phraser: removes the old phrase markers it passes and places new ones,
// the first on the first note and then one about every two bars (four in
// 2/4 and 3/8), each in the middle of the widest free stretch near its grid
// point, or else at the end of a note near it.
#include "phraser.h"

#include <algorithm>

#include "convcore.h"
#include "occupancy_map.h"
#include "phraser_params.h"
#include "window_scan.h"

namespace {

PhraserParams settings;  // refilled at the start of every call

struct PhraseGrid {
    int64_t bar;       // ticks per bar
    int64_t unit;      // a bar, or two in 2/4 and 3/8
    int64_t spacing;   // two units between grid points
    int64_t endTime;   // the end event's time as the list came
    int64_t snapTicks; // a first note this close before a bar line starts the grid there
};

PhraseGrid phraseGrid(uint32_t timeSig, int16_t resolution, const EventList& list);
bool placeMarkers(EventList& list, const PhraseGrid& grid, OccupancyMap& map);
Event* removeMarkersBeforeFirstNote(Event* first);
int64_t gridOrigin(int64_t firstNoteTime, const PhraseGrid& grid);
bool placeGridMarkers(EventList& list, const PhraseGrid& grid, OccupancyMap& map, Event* scan, int64_t gridPoint);
bool appendMarker(EventList& list, int64_t time, const PhraseGrid& grid);
void finishList(EventList& list);

}  // namespace

int32_t phraseCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t timeSig,
                   uint32_t resolution, bool direct)
{
    settings = readPhraserParams(params);
    // The end event alone: nothing to divide.
    if (*used < 16) return 1;

    int16_t ticksPerQuarter = resolutionArg(resolution);
    OccupancyMap map;
    // The window length fits 32 bits (|16-bit x 16-bit| <= 2^30). A negative
    // one, like memory that cannot be had, fails before the list is locked.
    if (!obtainOccupancyMap(map, int32_t(settings.windowLength) * ticksPerQuarter, direct)) return 0;
    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) {
        releaseOccupancyMap(map);
        return 0;
    }

    PhraseGrid grid = phraseGrid(timeSig, ticksPerQuarter, list);
    bool placed = placeMarkers(list, grid, map);
    releaseOccupancyMap(map);
    if (!placed) return 0;
    finishList(list);
    return 1;
}

namespace {

PhraseGrid phraseGrid(uint32_t timeSig, int16_t resolution, const EventList& list)
{
    PhraseGrid grid{};
    grid.bar = barTicks(timeSig, resolution);
    unsigned numerator = timeSig & 0xFF;
    unsigned exponent = (timeSig >> 8) & 0xFF;
    bool shortBars = (numerator == 2 && exponent == 2) || (numerator == 3 && exponent == 3);
    grid.unit = shortBars ? 2 * grid.bar : grid.bar;
    grid.spacing = 2 * grid.unit;
    // The last record of the used part is the end event.
    grid.endTime = eventTime(list.first[*list.used / 8 - 1]);
    grid.snapTicks = (int32_t(settings.snapRange) * resolution) >> 2;
    return grid;
}

// The first marker on the first note, then one per grid point; the markers
// passed on the way are marked for removal. False when an append was
// refused: the block is gone.
bool placeMarkers(EventList& list, const PhraseGrid& grid, OccupancyMap& map)
{
    Event* firstNote = removeMarkersBeforeFirstNote(list.first);
    if (isEndEvent(*firstNote)) return true;
    // A bar of no ticks (or fewer) gives no grid: nothing is placed.
    if (grid.bar <= 0) return true;
    int64_t t0 = eventTime(*firstNote);
    if (grid.endTime - t0 < 4 * grid.unit) return true;
    if (!appendMarker(list, t0, grid)) return false;
    return placeGridMarkers(list, grid, map, firstNote, gridOrigin(t0, grid) + grid.spacing);
}

// Marks every phrase marker before the first note for removal and returns
// that note, or the end event when the list holds none.
Event* removeMarkersBeforeFirstNote(Event* first)
{
    Event* e = first;
    for (; !isEndEvent(*e) && !isNote(*e); ++e)
        if (isPhraseMarker(*e)) markDeleted(*e);
    return e;
}

// The bar line at or before the first note, or the next one when the note
// lies less than snapTicks before it.
int64_t gridOrigin(int64_t firstNoteTime, const PhraseGrid& grid)
{
    int64_t origin = firstNoteTime / grid.bar * grid.bar;
    if (firstNoteTime > origin && settings.snapRange != 0 && origin + grid.bar - firstNoteTime < grid.snapTicks)
        origin += grid.bar;
    return origin;
}

// One window per grid point until less than one spacing is left before the
// end time. Every step moves the grid point on by at least one bar (> 0 ticks)
// and the end time is at most 24 bits, so the walk ends.
bool placeGridMarkers(EventList& list, const PhraseGrid& grid, OccupancyMap& map, Event* scan, int64_t gridPoint)
{
    // With an odd window length the last map entry stands for tick hi itself,
    // which no note covers: it always counts as free.
    int64_t halfWindow = map.size / 2;
    while (grid.endTime - gridPoint >= grid.spacing) {
        SearchWindow window{gridPoint - halfWindow, gridPoint + halfWindow, gridPoint};
        Event* windowStart = scan;
        clearOccupancyMap(map);
        scanOccupancy(scan, window, map);
        Place place = findWidestGap(map, window.lo, settings.minGap);
        if (!place.found) {
            scan = windowStart;
            place = findNoteEnd(scan, window);
        }
        if (!place.found) {
            // No room near this grid point: try again one bar later, and the
            // grid points after it move along.
            gridPoint += grid.bar;
            continue;
        }
        if (!appendMarker(list, place.time, grid)) return false;
        gridPoint += grid.spacing;
    }
    return true;
}

// A marker built from scratch. A window wider than twice the spacing can
// reach below tick 0 or past the end time: the marker is kept inside that
// span so that the end event stays last.
bool appendMarker(EventList& list, int64_t time, const PhraseGrid& grid)
{
    int64_t kept = std::clamp<int64_t>(time, 0, grid.endTime);
    return appendEvent(list, makeEvent(int32_t(kept), STATUS_META, EV_PHRASE, 0, 0, 0)) != 0;
}

// The markers go to their places by the sort; everything marked, here or
// before the call, is dropped. The end time stays as it came.
void finishList(EventList& list)
{
    if (list.appended) sortEvents(list);
    purgeDeleted(list);
    closeEventList(list);
}

}  // namespace
