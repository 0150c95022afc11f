/*
 * Describes the roller to the host: its fields and block size come from ROLLER_PARAMS, it reads
 * the velocity and override aspects, and it converts only the drum channel by default (bit 9,
 * 0x200, channel 10). It reads the meter, because a bar line ends a roll, and it reads the clock.
 */
#include "settings/param_table.h"
#include "variation.h"
#include "roller/roller_fields.h"

const ConverterInfo& rollerInfo()
{
    // Built once, on the first call. By the notes, the default velocity pair (100, 0) applies
    // velocityFactor exactly as set.
    static const ConverterInfo info{
        .name = "roller",
        .summary =
            "turns notes of chosen keys into rolls: a short stroke, then further strokes at a fixed step up to the "
            "next note of the key group or the next bar line, growing or fading",
        .blockSize = ROLLER_PARAMS.blockSize,
        .fields = fieldInfos(ROLLER_PARAMS),
        .needsResolution = true,
        .defaultController = 7,
        .aspects = {VAR_VELOCITY, VAR_OVERRIDE},
        .scaleDefaults = {{VAR_VELOCITY, {100, 0}}},
        .baseDefaults = {{VAR_VELOCITY, {100, 0}}},
        .notes =
            "At its defaults each snare note (keys 38 and 40) with at least an eighth note of room before the next "
            "snare note or bar line becomes a roll: up to three strokes a thirty-second note apart, each 0.85 times "
            "as loud as the one before. The velocity variation pairs set the strength with which velocityFactor "
            "applies (100: as set).",
        .defaultChannels = DRUM_CHANNEL,
        .readsMeter = true,
        .readsNoteLengths = false,
        .readsTempo = false,
        .readsClock = true,
        .mainFields = {"rollKeys", "rollStep", "maxStrokes", "velocityFactor", "minVelocity"},
    };
    return info;
}
