/*
 * Describes the doubler to the host: its fields and block size come from DOUBLER_PARAMS, it reads
 * no variation aspects and its default controller argument is 7. Its default channels are every
 * channel but 10: 0xFFFF with bit 9 cleared gives 0xFDFF, so drums are left alone unless they are
 * chosen.
 */
#include "settings/param_table.h"
#include "variation.h"
#include "doubler/doubler_fields.h"

const ConverterInfo& doublerInfo()
{
    // Built once, on the first call. It reads the meter, so a meter change is converted region by
    // region.
    static const ConverterInfo info{
        .name = "doubler",
        .summary =
            "adds to each free-standing note a transposed, shifted copy with a scaled velocity, then shortens notes "
            "that run into a later note of the same key",
        .blockSize = DOUBLER_PARAMS.blockSize,
        .fields = fieldInfos(DOUBLER_PARAMS),
        .needsResolution = true,
        .defaultController = 7,
        .aspects = {},
        .scaleDefaults = {},
        .baseDefaults = {},
        .notes =
            "At its defaults each free-standing note (nothing sounds when it starts, and the next note starts after "
            "it ends) gets a copy an octave up, as long as the note and 0.7 times as loud; drums are left alone.",
        .defaultChannels = ALL_CHANNELS & ~DRUM_CHANNEL,
        .readsMeter = true,
        .readsNoteLengths = true,
        .readsTempo = false,
        .readsClock = true,
        .mainFields = {"transpose", "shift", "velocityScale", "keepLength", "copyLength"},
    };
    return info;
}
