// One ramp: the controller events that replace a jump of its value.
#pragma once

#include <cstdint>

#include "records.h"

struct Ramp {
    int64_t start;     // time of the first ramp event
    int32_t count;     // number of ramp events, at least 1
    int32_t rampStep;  // ticks between ramp events
    int32_t from;      // the value before the jump
    int32_t to;        // the value the jump reached; the last event carries it exactly
};

// Ramp events for a change of `change` (> jumpThreshold > 0): the change
// divided by the threshold, rounded up.
int32_t rampCount(int32_t change, int32_t jumpThreshold);

// Ticks the whole ramp takes up to one step past its last event.
inline int64_t rampSpan(const Ramp& r) { return int64_t(r.count) * r.rampStep; }

// Time of ramp event i (0 .. count - 1).
inline int64_t rampTime(const Ramp& r, int32_t i) { return r.start + int64_t(i) * r.rampStep; }

// The change of value from one ramp event to the next, all but the last:
// the whole change divided by the count, rounded toward zero.
int32_t rampValueStep(const Ramp& r);

// rampCount and the size of rampValueStep for every change two controller
// values (bytes) can make, worked out once a call instead of two divisions
// a jump. Counts and steps of changes up to 255 fit a byte.
struct RampTable {
    uint8_t count[256];
    uint8_t valueStep[256];
};

// The table for `jumpThreshold` (> 0); changes up to the threshold have no
// ramp, and count and step 0.
void fillRampTable(RampTable& table, int32_t jumpThreshold);

// rampValueStep(r) from the table, for a ramp whose count came from it.
inline int32_t tableValueStep(const RampTable& table, const Ramp& r)
{
    int32_t step = table.valueStep[r.to > r.from ? r.to - r.from : r.from - r.to];
    return r.to < r.from ? -step : step;
}

// Value of ramp event i, given its ramp's value step: equal steps from
// `from`, the last one `to`.
inline int32_t rampValue(const Ramp& r, int32_t valueStep, int32_t i)
{
    return i == r.count - 1 ? r.to : r.from + valueStep * (i + 1);
}

// Ramp event i, built from scratch: the status (and so the channel) of the
// event that jumped, the followed controller number, bytes 6 and 7 zero.
inline Event rampEvent(const Ramp& r, int32_t valueStep, int32_t i, uint8_t status, uint8_t controllerNumber)
{
    // Ramp times lie in [0, next stop), so they fit the 24-bit field as they are.
    return makeEvent(int32_t(rampTime(r, i)), status, controllerNumber, uint8_t(rampValue(r, valueStep, i)), 0, 0);
}
