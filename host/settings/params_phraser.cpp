/*
 * Describes the phraser to the host: its fields and block size come from PHRASER_PARAMS, it reads
 * no variation aspects, it converts every channel by default and it has three main fields. Of its
 * inputs it reads only the meter, so its grid of about two bars is converted region by region at
 * each meter change; it reads neither the clock nor note lengths.
 */
#include "settings/param_table.h"
#include "variation.h"
#include "phraser/phraser_fields.h"

const ConverterInfo& phraserInfo()
{
    // Built once, on the first call, and returned by reference after that. The notes give the
    // marker meta-event text under which its markers are written and read back, so a later run
    // sees them.
    static const ConverterInfo info{
        .name = "phraser",
        .summary =
            "removes old phrase markers and places new ones: one on the first note, then about every two bars "
            "(four in 2/4 and 3/8), in the widest free stretch near each grid point",
        .blockSize = PHRASER_PARAMS.blockSize,
        .fields = fieldInfos(PHRASER_PARAMS),
        .needsResolution = true,
        .defaultController = 7,
        .aspects = {},
        .scaleDefaults = {},
        .baseDefaults = {},
        .notes =
            "At its defaults it replaces the phrase markers with one on the first note and one about every two bars, "
            "each in the widest gap between notes within two quarter notes of its place. Markers make no sound: they "
            "steer the articulator (and the doubler's distance modes), so run the articulator after it to hear them. "
            "They are written to the file as marker meta events with the text \"zorp:phrase\" and read back as "
            "phrase markers, so they also steer a later run.",
        .defaultChannels = ALL_CHANNELS,
        .readsMeter = true,
        .readsNoteLengths = false,
        .readsTempo = false,
        .readsClock = false,
        .mainFields = {"snapRange", "windowLength", "minGap"},
    };
    return info;
}
