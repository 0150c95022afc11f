/*
 * Describes the "smoother" converter to the parameter table: its two integer fields with their
 * ranges, units and help, and its notes. The ConverterInfo is built on the first call in a
 * function-local static, and every call returns that same object.
 */
#include "param_table.h"

const ConverterInfo& smootherInfo()
{
    static const ConverterInfo info{
        "smoother",
        "replaces each jump of one controller's value by a ramp of intermediate controller events",
        12,
        {
            intField("jumpThreshold", 4, 1, 127, 16, "controller steps",
                     "changes larger than this are smoothed; the ramp has change / jumpThreshold events, rounded up"),
            intField("rampStep", 6, 1, 32767, 24, "ticks", "distance between ramp events (not scaled by the resolution)"),
        },
        false,
        7,
        {},
        {},
        {},
        "The controller followed is the argument `controller` (default 7, volume), on all channels as one "
        "sequence. A list without notes is left as it is. Runs on SMPTE files too: it reads no resolution.",
        ALL_CHANNELS, false, false, false,
    };
    return info;
}
