// The ramps one pass makes, kept as 8-byte descriptions rather than as
// appended records, and put into the list's order in one step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry.h"
#include "ramp.h"

// A ramp as made: everything but the step (the call's) and the controller
// number (the call's). Times fit 24 bits, counts and values a byte.
struct PlacedRamp {
    int32_t start;
    uint8_t count, from, to, status;
};
static_assert(sizeof(PlacedRamp) == 8);

struct RampList {
    PlacedRamp* ramps = nullptr;  // room for one ramp a record of the list
    size_t count = 0;
    size_t records = 0;           // ramp events over all ramps
    int32_t earliest = 0;         // earliest and latest ramp event time, when count > 0
    int32_t latest = 0;
    int32_t rampStep = 0;
    uint8_t controllerNumber = 0;
    RampTable table;              // counts and value steps of the call's threshold
};

// Ramp `placed` with the list's step, as rampEvent takes it.
inline Ramp rampOf(const RampList& list, const PlacedRamp& placed)
{
    return Ramp{placed.start, placed.count, list.rampStep, placed.from, placed.to};
}

// Keeps the ramp. False when its events would not fit the block's
// capacity behind the list and the ramps before: the block is then freed as
// an append that does not fit frees it, and *used left where appending the
// events one by one would have left it (raised by 8 for each that fit).
bool keepRamp(EventList& list, RampList& ramps, const Ramp& ramp, uint8_t status);

// Puts the kept ramps into the list exactly where appending their events in
// the order made and then sortEvents would: *used grows by 8 a ramp event.
// Where the list is in order and the ramps span no more ticks than there
// are records, the list's records move up once and every ramp event is
// written at its place; otherwise the events are appended and sortEvents
// runs.
void sortInRamps(EventList& list, const RampList& ramps);
