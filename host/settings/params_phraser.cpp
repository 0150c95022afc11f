#include "param_table.h"

const ConverterInfo& phraserInfo()
{
    static const ConverterInfo info{
        "phraser",
        "removes old phrase markers and places new ones: one on the first note, then about every two bars "
        "(four in 2/4 and 3/8), in the widest free stretch near each grid point",
        10,
        {
            intField("snapRange", 4, 0, 32767, 2, "sixteenth notes",
                     "a first note this close before a bar line starts the phrase grid at that bar line; 0 off"),
            intField("windowLength", 6, 0, 64, 4, "quarter notes", "width of the search window around each grid point"),
            intField("minGap", 8, -32768, 32767, 24, "ticks",
                     "least free stretch that may take a marker; otherwise the marker goes to a note end nearby"),
        },
        true,
        7,
        {},
        {},
        {},
        "At its defaults it replaces the phrase markers with one on the first note and one about every two bars, "
        "each in the widest gap between notes within two quarter notes of its place. Markers make no sound: they "
        "steer the articulator (and the doubler's distance modes), so run the articulator after it to hear them. "
        "They are written to the file as marker meta events with the text \"zorp:phrase\" and read back as "
        "phrase markers, so they also steer a later run.",
        ALL_CHANNELS, true, false, false,
    };
    return info;
}
