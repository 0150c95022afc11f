// The time now, for a conversion given no seed.
#pragma once

#include <cstdint>

// Seconds since the epoch, low 32 bits.
uint32_t realClock();
