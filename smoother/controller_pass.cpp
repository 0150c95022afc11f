#include "controller_pass.h"

#include "list_edit.h"
#include "ramp.h"

namespace {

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
// appended earlier lie behind the end event and are not seen.
void removeOverlapped(Event* first, Event* e, int64_t start, uint8_t number)
{
    while (e != first) {
        --e;
        if (eventTime(*e) < start) return;
        if (isFollowedController(*e, number)) markDeleted(*e);
    }
}

// Sets ramp.start for the jump at `e`: at the jump when the ramp fits before
// the next stop, else pulled back so that its last event lies one step
// before that stop. Returns false when no ramp is made (it would start
// before tick 0).
bool placeRamp(Ramp& ramp, Event* first, Event* e, const FollowedValue& previous, uint8_t number)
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
        removeOverlapped(first, e, ramp.start, number);
    }
    return true;
}

}  // namespace

bool smoothJumps(EventList& list, uint8_t number, const SmootherSettings& settings)
{
    FollowedValue previous;
    for (Event* e = list.first; !isEndEvent(*e); ++e) {
        if (!isFollowedController(*e, number)) continue;
        int32_t value = controllerValue(*e);  // an unsigned byte
        int32_t change = value > previous.value ? value - previous.value : previous.value - value;
        if (previous.value < 0 || change <= settings.jumpThreshold) {
            previous = {value, eventTime(*e)};
            continue;
        }
        Ramp ramp{0, rampCount(change, settings.jumpThreshold), settings.rampStep, previous.value, value};
        if (!placeRamp(ramp, list.first, e, previous, number)) {
            previous = {value, eventTime(*e)};  // the jump stays as it is
            continue;
        }
        uint8_t status = eventStatus(*e);  // the ramp keeps the jump's channel
        markDeleted(*e);
        for (int32_t i = 0; i < ramp.count; ++i)
            if (!appendEvent(list, rampEvent(ramp, i, status, number))) return false;
        previous = {value, rampTime(ramp, ramp.count - 1)};
    }
    return true;
}
