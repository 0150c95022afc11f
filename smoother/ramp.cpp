#include "ramp.h"

int32_t rampCount(int32_t change, int32_t jumpThreshold)
{
    int32_t n = change / jumpThreshold;
    if (jumpThreshold * n < change) ++n;
    return n;
}

int32_t rampValueStep(const Ramp& r)
{
    int32_t change = r.to > r.from ? r.to - r.from : r.from - r.to;
    int32_t step = change / r.count;
    return r.to < r.from ? -step : step;
}
