// The length of a bar in ticks, worked out once for everything that draws,
// counts or plays bar lines, by the rule the converters bar their lists
// with: the ticks of a whole note shifted right by the denominator's
// exponent (so a beat that does not come out whole is cut to whole ticks
// first), times the numerator. 7/8 at 97 ticks per quarter note has beats
// of 48 ticks and bars of 336.
#pragma once

#include <cstdint>

// A meter's beat and bar in ticks; barTicks is numerator * beatTicks.
struct BarLength {
    uint32_t timeSig = 0x0204;  // the meter barred: byte 0 numerator, byte 1 the denominator's exponent
    uint32_t numerator = 4;
    int32_t beatTicks = 96;
    int32_t barTicks = 384;
};

// The bars of `timeSig` at `division` ticks per quarter note (1 to 32767).
// A meter whose bar comes out shorter than a tick (numerator 0, or a beat
// cut to nothing) has no bar lines by the converters' rule; it is barred
// as 4/4, so that a drawing or a timeline always has bars.
BarLength barLength(uint32_t timeSig, uint32_t division);
