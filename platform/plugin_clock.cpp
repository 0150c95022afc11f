#include "plugin_clock.h"

#include <ctime>

namespace {
thread_local bool clockSet = false;
thread_local uint32_t clockSeconds = 0;

// The C library's time() counts the coarse real-time clock's seconds; read
// it directly, since time() itself may be the program's own that asks here.
time_t realTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
}
}  // namespace

extern "C" uint32_t ZorpClockSeconds(void) { return clockSet ? clockSeconds : uint32_t(realTime()); }

extern "C" time_t ZorpPluginTime(time_t* out)
{
    time_t now = clockSet ? time_t(clockSeconds) : realTime();
    if (out) *out = now;
    return now;
}

extern "C" void ZorpSetThreadClock(uint32_t seconds)
{
    clockSeconds = seconds;
    clockSet = true;
}

extern "C" void ZorpClearThreadClock(void) { clockSet = false; }
