/*
 * Reads the real-time clock as whole seconds, keeping the low 32 bits.
 */
#include "real_clock.h"

#include <ctime>

uint32_t realClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return uint32_t(now.tv_sec);
}
