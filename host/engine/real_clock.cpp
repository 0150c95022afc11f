#include "run_clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<uint32_t> clockValue{0};
std::atomic<bool> clockSet{false};
}  // namespace

void setRunClock(uint32_t seconds)
{
    clockValue = seconds;
    clockSet = true;
}

bool runClockSet() { return clockSet; }

uint32_t runClock() { return clockValue; }

uint32_t realClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return uint32_t(now.tv_sec);
}
