/*
 * Ramp arithmetic: counts by rounding the change over the threshold up, value steps by truncating,
 * and both filled into byte tables once per call.
 */
#include "ramp.h"

int32_t rampCount(int32_t change, int32_t jumpThreshold)
{
    int32_t n = change / jumpThreshold;
    // Change 40 and threshold 16 give n = 2, and 32 < 40, so the ramp has 3 events.
    if (jumpThreshold * n < change) ++n;
    return n;
}

int32_t rampValueStep(const Ramp& r)
{
    int32_t change = r.to > r.from ? r.to - r.from : r.from - r.to;
    int32_t step = change / r.count;
    return r.to < r.from ? -step : step;
}

void fillRampTable(RampTable& table, int32_t jumpThreshold)
{
    for (int32_t change = 0; change < 256; ++change) {
        int32_t count = change > jumpThreshold ? rampCount(change, jumpThreshold) : 0;
        table.count[change] = uint8_t(count);
        table.valueStep[change] = uint8_t(count > 0 ? change / count : 0);
    }
}
