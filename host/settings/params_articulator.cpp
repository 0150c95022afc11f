#include "param_table.h"
#include "articulator/articulator_fields.h"

const ConverterInfo& articulatorInfo()
{
    static const ConverterInfo info{
        "articulator",
        "gives the first note of each phrase (or the last) a performance: velocity, length and tempo changes and "
        "expression, modulation and pitch-bend envelopes, each with a random strength",
        ARTICULATOR_PARAMS.blockSize,
        fieldInfos(ARTICULATOR_PARAMS),
        true,
        11,
        {0, 2, 3, 4, 5, 6, 7},
        {{0, {100, 10}}, {2, {100, 10}}, {3, {100, 10}}, {4, {100, 10}}, {5, {100, 10}}, {6, {100, 10}}},
        {{0, {100, 10}}, {2, {100, 10}}, {3, {100, 10}}, {4, {100, 10}}, {5, {100, 10}}, {6, {100, 10}}},
        "At its defaults it plays the first note of each phrase (the first after each phrase marker, or the "
        "first of the song when there is none) about 15 percent louder, with a random strength of 90 to 110 "
        "percent (--seed makes runs repeatable); phrase markers come from the phraser. A note is chosen only "
        "when it stands free. The expression controller is the argument `controller` (default 11).",
        ALL_CHANNELS, false, true, true, true,
        {"velocityPercent", "lengthPercent", "tempoPercent", "legato"},
    };
    return info;
}
