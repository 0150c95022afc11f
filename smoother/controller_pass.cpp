#include "controller_pass.h"

#include <cstdlib>

#include "list_edit.h"
#include "ramp.h"
#include "ramp_list.h"

namespace {

// The unmarked events of the followed controller before the scan position,
// by index in list order, and how far the records are known to come in time
// order. Heap memory: room for 4 bytes a record, of which only the events of
// the followed controller are written, freed at the end of the pass.
struct PendingEvents {
    uint32_t* index = nullptr;
    size_t count = 0;
    const Event* orderCheckedTo = nullptr;  // records up to here are in time order
    bool inOrder = true;
};

// Whether the records before `e` come in time order: checked on from where
// the last question left off, so the whole pass looks at each record once.
// Once out of order, always: later questions cover more records.
bool inOrderBefore(PendingEvents& pending, const Event* e)
{
    for (; pending.inOrder && pending.orderCheckedTo + 1 < e; ++pending.orderCheckedTo)
        if (eventTime(pending.orderCheckedTo[1]) < eventTime(*pending.orderCheckedTo)) pending.inOrder = false;
    return pending.inOrder;
}

// The controller's value before the event under test, and where it was set.
struct FollowedValue {
    int32_t value = -1;  // -1: no value yet
    int64_t time = 0;
};

// The first record after `e` that is a note, an event of the followed
// controller or the end event: the ramp must be complete before it.
const Event* nextStop(const Event* e, uint8_t number)
{
    for (++e; !isNote(*e) && !isFollowedController(*e, number) && !isEndEvent(*e); ++e) {
    }
    return e;
}

// Walks back from just before `e`, at most to the list's first record, and
// stops at the first record earlier than `start`; every event of the
// followed controller passed on the way is marked for removal. Ramps
// appended earlier lie behind the end event and are not seen. The direct
// form of the walk; removeOverlappedFast gives the same marks on a list in
// time order.
void removeOverlapped(Event* first, Event* e, int64_t start, uint8_t number)
{
    while (e != first) {
        --e;
        if (eventTime(*e) < start) return;
        if (isFollowedController(*e, number)) markDeleted(*e);
    }
}

// When the records before `e` come in time order, the walk passes exactly
// those at or after `start` (the first one earlier ends it); of those only
// the unmarked events of the followed controller change, and `pending`
// holds all of those before `e` in list order, so in time order too. So
// popping the entries at or after `start` marks exactly what the walk
// marks, reading only the events it marks and one more, without passing
// the same records again for every later jump.
void removeOverlappedFast(Event* first, int64_t start, PendingEvents& pending)
{
    while (pending.count > 0 && eventTime(first[pending.index[pending.count - 1]]) >= start)
        markDeleted(first[pending.index[--pending.count]]);
}

// Sets ramp.start for the jump at `e`: at the jump when the ramp fits before
// the next stop, else pulled back so that its last event lies one step
// before that stop. Returns false when no ramp is made (it would start
// before tick 0).
bool placeRamp(Ramp& ramp, Event* first, Event* e, const FollowedValue& previous, uint8_t number,
               PendingEvents* pending)
{
    int64_t jumpTime = eventTime(*e);
    int64_t stopTime = eventTime(*nextStop(e, number));
    if (stopTime - jumpTime > rampSpan(ramp)) {
        ramp.start = jumpTime;
        return true;
    }
    ramp.start = stopTime - rampSpan(ramp);
    if (ramp.start <= previous.time) {
        if (ramp.start < 0) return false;
        if (pending && inOrderBefore(*pending, e))
            removeOverlappedFast(first, ramp.start, *pending);
        else
            removeOverlapped(first, e, ramp.start, number);
    }
    return true;
}

// An event that stays in the list joins the pending ones.
void keepPending(PendingEvents* pending, const Event* first, const Event* e)
{
    if (pending) pending->index[pending->count++] = uint32_t(e - first);
}

// Appends the ramp's events, or keeps the ramp in `ramps` when given.
bool emitRamp(EventList& list, const Ramp& ramp, uint8_t status, uint8_t number, RampList* ramps)
{
    if (ramps) return keepRamp(list, *ramps, ramp, status);
    int32_t valueStep = rampValueStep(ramp);
    for (int32_t i = 0; i < ramp.count; ++i)
        if (!appendEvent(list, rampEvent(ramp, valueStep, i, status, number))) return false;
    return true;
}

// The pass itself; `pending` set chooses the fast removals, `ramps` set
// keeps the ramps instead of appending them.
bool smoothAll(EventList& list, uint8_t number, const SmootherParams& settings, PendingEvents* pending,
               RampList* ramps)
{
    FollowedValue previous;
    for (Event* e = list.first; !isEndEvent(*e); ++e) {
        if (!isFollowedController(*e, number)) continue;
        int32_t value = controllerValue(*e);  // an unsigned byte
        int32_t change = value > previous.value ? value - previous.value : previous.value - value;
        if (previous.value < 0 || change <= settings.jumpThreshold) {
            previous = {value, eventTime(*e)};
            keepPending(pending, list.first, e);
            continue;
        }
        // Kept ramps take their count from the call's table (a change fits a byte).
        int32_t count = ramps ? ramps->table.count[change] : rampCount(change, settings.jumpThreshold);
        Ramp ramp{0, count, settings.rampStep, previous.value, value};
        if (!placeRamp(ramp, list.first, e, previous, number, pending)) {
            previous = {value, eventTime(*e)};  // the jump stays as it is
            keepPending(pending, list.first, e);
            continue;
        }
        uint8_t status = eventStatus(*e);  // the ramp keeps the jump's channel
        markDeleted(*e);
        if (!emitRamp(list, ramp, status, number, ramps)) return false;
        previous = {value, rampTime(ramp, ramp.count - 1)};
    }
    return true;
}

bool runPass(EventList& list, uint8_t number, const SmootherParams& settings, bool directWalks, RampList* ramps)
{
    PendingEvents pendingEvents;
    pendingEvents.orderCheckedTo = list.first;
    if (!directWalks)
        pendingEvents.index = static_cast<uint32_t*>(std::malloc(size_t(*list.used / 8) * sizeof(uint32_t)));
    // Without the memory, or once the records before a jump are out of time
    // order, the walks go record by record.
    PendingEvents* pending = pendingEvents.index ? &pendingEvents : nullptr;
    bool done = smoothAll(list, number, settings, pending, ramps);
    std::free(pendingEvents.index);
    return done;
}

}  // namespace

bool smoothJumps(EventList& list, uint8_t number, const SmootherParams& settings, bool directWalks)
{
    return runPass(list, number, settings, directWalks, nullptr);
}

bool smoothAndSort(EventList& list, uint8_t number, const SmootherParams& settings, bool reference)
{
    RampList ramps;
    ramps.rampStep = settings.rampStep;
    ramps.controllerNumber = number;
    fillRampTable(ramps.table, settings.jumpThreshold);
    // A ramp needs a jump before the end event: at most one a record.
    if (!reference) ramps.ramps = static_cast<PlacedRamp*>(std::malloc(size_t(*list.used / 8) * sizeof(PlacedRamp)));
    // Without the memory the ramps are appended as the reference appends them.
    bool done = runPass(list, number, settings, reference, ramps.ramps ? &ramps : nullptr);
    if (done && ramps.ramps)
        sortInRamps(list, ramps);
    else if (done && list.appended)
        sortEvents(list);
    std::free(ramps.ramps);
    return done;
}
