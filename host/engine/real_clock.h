// The clock the plug-ins read for their random seed: fixed once per run,
// to --seed or to the real time, so that one run is internally consistent.
#pragma once

#include <cstdint>

void setRunClock(uint32_t seconds);
bool runClockSet();
uint32_t runClock();
// Seconds since the epoch, read without the C library's time().
uint32_t realClock();
