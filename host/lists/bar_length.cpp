/*
 * Turns a meter word and a header division into a BarLength, barring as 4/4 when the meter gives a
 * bar shorter than one tick.
 */
#include "lists/bar_length.h"

#include "entry.h"

BarLength barLength(uint32_t timeSig, uint32_t division)
{
    int16_t resolution = resolutionArg(division);
    int32_t bar = barTicks(timeSig, resolution);
    if (bar < 1) return BarLength{0x0204, 4, resolution, 4 * int32_t(resolution)};
    uint32_t numerator = timeSig & 0xFF;
    return BarLength{timeSig & 0xFFFF, numerator, bar / int32_t(numerator), bar};
}
