#include "ramp.h"

int32_t rampCount(int32_t change, int32_t jumpThreshold)
{
    int32_t n = change / jumpThreshold;
    if (jumpThreshold * n < change) ++n;
    return n;
}

int32_t rampValue(const Ramp& r, int32_t i)
{
    if (i == r.count - 1) return r.to;
    int32_t change = r.to > r.from ? r.to - r.from : r.from - r.to;
    int32_t step = change / r.count;
    if (r.to < r.from) step = -step;
    return r.from + step * (i + 1);
}

Event rampEvent(const Ramp& r, int32_t i, uint8_t status, uint8_t controllerNumber)
{
    // Ramp times lie in [0, next stop), so they fit the 24-bit field as they are.
    return makeEvent(int32_t(rampTime(r, i)), status, controllerNumber, uint8_t(rampValue(r, i)), 0, 0);
}
