#include "plugin_clock.h"

#include <ctime>

namespace {
thread_local bool clockSet = false;
thread_local uint32_t clockSeconds = 0;
}  // namespace

extern "C" uint32_t ZorpClockSeconds(void)
{
    return clockSet ? clockSeconds : uint32_t(std::time(nullptr));
}

extern "C" void ZorpSetThreadClock(uint32_t seconds)
{
    clockSeconds = seconds;
    clockSet = true;
}

extern "C" void ZorpClearThreadClock(void) { clockSet = false; }
