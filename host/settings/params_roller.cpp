#include "param_table.h"
#include "roller/roller_fields.h"

const ConverterInfo& rollerInfo()
{
    static const ConverterInfo info{
        "roller",
        "turns notes of chosen keys into rolls: a short stroke, then further strokes at a fixed step up to the "
        "next note of the key group or the next bar line, growing or fading",
        ROLLER_PARAMS.blockSize,
        fieldInfos(ROLLER_PARAMS),
        true,
        7,
        {3, 7},
        {{3, {100, 0}}},
        {{3, {100, 0}}},
        "At its defaults each snare note (keys 38 and 40) with at least an eighth note of room before the next "
        "snare note or bar line becomes a roll: up to three strokes a thirty-second note apart, each 0.85 times "
        "as loud as the one before. The velocity variation pairs set the strength with which velocityFactor "
        "applies (100: as set).",
        DRUM_CHANNEL, true, false, false, true,
        {"rollKeys", "rollStep", "maxStrokes", "velocityFactor", "minVelocity"},
    };
    return info;
}
