/*
 * Runs one quantizer call. It decodes the parameters and variation records, then returns 1 at once
 * when neither starts nor lengths are active. Otherwise it builds both grids at the call's
 * resolution, snaps each eligible note's start within its bar and its length, removes repeats, and
 * closes the list. It returns 0 only when the event list cannot be opened.
 */
#include "quantize_call.h"

#include "convcore.h"
#include "grid.h"
#include "quantizer_params.h"
#include "repeat_removal.h"

namespace {

// The grids of one call.
struct Grids {
    Grid start;
    Grid length;
};

void quantizeStart(Event& note, int32_t bar, const Grid& startGrid)
{
    int32_t t = eventTime(note);
    // The bar line at or before t, where the start grid restarts. With a bar of 1920 and t 2500 it
    // is 1920, so 580 is snapped; with a step of 120 that gives 600, and the start moves to 2520.
    int32_t barStart = bar * (t / bar);
    int32_t step;
    int32_t moved = barStart + snapToNearer(t - barStart, startGrid, &step);
    // A start rounded past the largest 24-bit time stays at that time.
    setEventTime(note, moved > MAX_EVENT_TIME ? MAX_EVENT_TIME : moved);
}

void quantizeLength(Event& note, const Grid& lengthGrid, int16_t lengthOffset)
{
    int32_t minimum;
    int32_t length = snapToNearer(noteLength(note), lengthGrid, &minimum);
    // The winning step serves as a floor, so a short note never snaps to zero length. A length of
    // 40 on a step of 120 rounds to 0 and is raised to 120.
    if (length < minimum) length = minimum;
    length += lengthOffset;
    // The offset is applied after the floor, and the result is clamped to 1..32767. An offset of
    // -200 on a length of 120 gives -80, which is stored as 1.
    setNoteLength(note, length < 1 ? 1 : length > 32767 ? 32767 : length);
}

void quantizeNotes(EventList& list, int32_t bar, const QuantizerParams& settings, const Grids& grids)
{
    for (Event* e = list.first; !isEndEvent(*e); ++e) {
        // Notes at or above ownStage are skipped. With stamping on, processed notes take ownStage,
        // so a second pass with the same ownStage leaves them alone.
        if (!isNote(*e) || noteStage(*e) >= settings.ownStage) continue;
        if (grids.start.on) quantizeStart(*e, bar, grids.start);
        if (grids.length.on) quantizeLength(*e, grids.length, settings.lengthOffset);
        if (settings.stampStage != 0) setNoteStage(*e, settings.ownStage);
    }
}

}  // namespace

int32_t quantizeCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                     const VariationRecord* variationScale, const VariationRecord* variationBase, uint32_t timeSig,
                     uint32_t resolution, bool reference)
{
    QuantizerParams settings = readQuantizerParams(params);
    VariationRecord scale = readVariationRecord(variationScale);
    VariationRecord base = readVariationRecord(variationBase);
    // Off either by index 11 or when the variation records leave the aspect inactive.
    bool startActive = settings.startGrid != GRID_OFF && aspectActive(scale, base, VAR_START);
    bool lengthActive = settings.lengthGrid != GRID_OFF && aspectActive(scale, base, VAR_LENGTH);
    if (!startActive && !lengthActive) return 1;

    int16_t ticksPerQuarter = resolutionArg(resolution);
    int32_t bar = barTicks(timeSig, ticksPerQuarter);
    Grids grids{startActive ? gridFor(settings.startGrid, ticksPerQuarter) : Grid{false, 0, 0},
                lengthActive ? gridFor(settings.lengthGrid, ticksPerQuarter) : Grid{false, 0, 0}};
    // A bar of 0 or below gives the start grid nothing to restart at.
    if (bar <= 0) grids.start.on = false;
    if (!grids.start.on && !grids.length.on) return 1;

    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    quantizeNotes(list, bar, settings, grids);
    // A sixteenth and a thirty-second in ticks: at 480 per quarter, these are 120 and 60.
    removeAllRepeats(list, ticksPerQuarter >> 2, ticksPerQuarter >> 3, reference);
    closeEventList(list);
    return 1;
}
