#include "ramp_list.h"

#include <algorithm>
#include <cstdlib>

#include "list_edit.h"

bool keepRamp(EventList& list, RampList& ramps, const Ramp& ramp, uint8_t status)
{
    // The same test as appending the events one by one, on their total.
    if (int64_t(*list.used) + 8 * int64_t(ramps.records + size_t(ramp.count)) > int64_t(*list.capacity)) {
        // Appended one by one, the events that fit would have raised *used
        // before the refusal: the host finds *used where they would have left it.
        *list.used += 8 * ((*list.capacity - *list.used) / 8);
        refuseAppend(list);
        return false;
    }
    // Ramp times lie in [0, next stop), within 24 bits.
    int32_t first = int32_t(ramp.start), last = int32_t(rampTime(ramp, ramp.count - 1));
    ramps.earliest = ramps.count == 0 ? first : std::min(ramps.earliest, first);
    ramps.latest = ramps.count == 0 ? last : std::max(ramps.latest, last);
    ramps.ramps[ramps.count++] = PlacedRamp{first, uint8_t(ramp.count), uint8_t(ramp.from), uint8_t(ramp.to), status};
    ramps.records += size_t(ramp.count);
    return true;
}

namespace {

// Every ramp event differs from the others only in time, status and value,
// none of which decides its place among records of the same time: it is
// a channel event whose byte 4 is the controller number. So one stand-in
// per tick tells where the list's records go around the ramp events.
Event rampStandIn(int32_t time, uint8_t controllerNumber)
{
    return makeEvent(time, STATUS_CONTROLLER, controllerNumber, 0);
}

bool inOrder(const Event* first, size_t count)
{
    for (size_t i = 1; i < count; ++i)
        if (compareEvents(first[i - 1], first[i]) > 0) return false;
    return true;
}

void appendRamps(EventList& list, const RampList& ramps)
{
    Event* tail = list.first + *list.used / 8;
    for (size_t r = 0; r < ramps.count; ++r) {
        Ramp ramp = rampOf(ramps, ramps.ramps[r]);
        int32_t valueStep = tableValueStep(ramps.table, ramp);
        for (int32_t i = 0; i < ramp.count; ++i)
            *tail++ = rampEvent(ramp, valueStep, i, ramps.ramps[r].status, ramps.controllerNumber);
    }
}

// The stable sort of the list followed by the ramp events in the order made,
// when the list is in order: its records and the ramp events of each tick
// merge from the back, then every ramp event goes to the next free place of
// its tick. The ramp events of one tick compare equal, so they keep the order
// made. `slots` holds a number per tick from the earliest ramp time on.
void mergeByTick(Event* first, size_t listRecords, const RampList& ramps, uint32_t* slots)
{
    uint32_t ticks = uint32_t(ramps.latest - ramps.earliest) + 1;
    std::fill(slots, slots + ticks, 0u);
    for (size_t r = 0; r < ramps.count; ++r) {
        const PlacedRamp& ramp = ramps.ramps[r];
        for (int32_t i = 0, t = ramp.start - ramps.earliest; i < ramp.count; ++i, t += ramps.rampStep) ++slots[t];
    }
    // From the back: the records that go behind the ramp events of a tick
    // move up, then the tick's slots are reserved: slots[t] becomes the place
    // of its first ramp event. Each record moves once, to a place at or
    // above its own, so nothing is overwritten before it is read.
    size_t read = listRecords, write = listRecords + ramps.records;
    for (uint32_t t = ticks; t-- > 0;) {
        Event standIn = rampStandIn(ramps.earliest + int32_t(t), ramps.controllerNumber);
        while (read > 0 && compareEvents(first[read - 1], standIn) > 0) first[--write] = first[--read];
        write -= slots[t];
        slots[t] = uint32_t(write);
    }
    for (size_t r = 0; r < ramps.count; ++r) {
        Ramp ramp = rampOf(ramps, ramps.ramps[r]);
        int32_t valueStep = tableValueStep(ramps.table, ramp);
        int32_t tick = int32_t(ramp.start) - ramps.earliest;
        for (int32_t i = 0; i < ramp.count; ++i, tick += ramps.rampStep)
            first[slots[tick]++] = rampEvent(ramp, valueStep, i, ramps.ramps[r].status, ramps.controllerNumber);
    }
}

}  // namespace

void sortInRamps(EventList& list, const RampList& ramps)
{
    if (ramps.count == 0) return;
    size_t listRecords = size_t(*list.used / 8);
    size_t ticks = size_t(ramps.latest - ramps.earliest) + 1;
    // A table of 4 bytes a tick pays where it is no longer than the list.
    uint32_t* slots = nullptr;
    if (ticks <= listRecords + ramps.records && inOrder(list.first, listRecords))
        slots = static_cast<uint32_t*>(std::malloc(ticks * sizeof(uint32_t)));
    if (slots) mergeByTick(list.first, listRecords, ramps, slots);
    else appendRamps(list, ramps);
    *list.used += int32_t(8 * ramps.records);
    list.appended = true;
    if (!slots) sortEvents(list);
    std::free(slots);
}
