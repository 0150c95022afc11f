#include "param_table.h"
#include "phraser/phraser_fields.h"

const ConverterInfo& phraserInfo()
{
    static const ConverterInfo info{
        "phraser",
        "removes old phrase markers and places new ones: one on the first note, then about every two bars "
        "(four in 2/4 and 3/8), in the widest free stretch near each grid point",
        PHRASER_PARAMS.blockSize,
        fieldInfos(PHRASER_PARAMS),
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
        ALL_CHANNELS, true, false, false, false,
        {"snapRange", "windowLength", "minGap"},
    };
    return info;
}
