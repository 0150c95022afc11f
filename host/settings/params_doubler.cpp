#include "param_table.h"
#include "doubler/doubler_fields.h"

const ConverterInfo& doublerInfo()
{
    static const ConverterInfo info{
        "doubler",
        "adds to each free-standing note a transposed, shifted copy with a scaled velocity, then shortens notes "
        "that run into a later note of the same key",
        DOUBLER_PARAMS.blockSize,
        fieldInfos(DOUBLER_PARAMS),
        true,
        7,
        {},
        {},
        {},
        "At its defaults each free-standing note (nothing sounds when it starts, and the next note starts after "
        "it ends) gets a copy an octave up, as long as the note and 0.7 times as loud; drums are left alone.",
        ALL_CHANNELS & ~DRUM_CHANNEL, true, true, false, true,
        {"transpose", "shift", "velocityScale", "keepLength", "copyLength"},
    };
    return info;
}
