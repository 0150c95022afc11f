/*
 * Describes the articulator to the host. Its block size and fields come from ARTICULATOR_PARAMS
 * through fieldInfos, and the rest is written out here: the help text, 11 as the default
 * expression controller, the seven variation aspects it reads, its inputs and the four main
 * fields. Six of those aspects get default pairs of amount 100 and spread 10; VAR_OVERRIDE has
 * none listed, so it stays at (0, 0).
 */
#include "settings/param_table.h"
#include "variation.h"
#include "articulator/articulator_fields.h"

const ConverterInfo& articulatorInfo()
{
    // A function-local static is built on the first call and shared by every later one, so the
    // returned reference stays valid for the whole run. It reads the clock for the random strength
    // of 90 to 110 percent that the notes describe, and it reads note lengths and the tempo in
    // force.
    static const ConverterInfo info{
        .name = "articulator",
        .summary =
            "gives the first note of each phrase (or the last) a performance: velocity, length and tempo changes and "
            "expression, modulation and pitch-bend envelopes, each with a random strength",
        .blockSize = ARTICULATOR_PARAMS.blockSize,
        .fields = fieldInfos(ARTICULATOR_PARAMS),
        .needsResolution = true,
        .defaultController = 11,
        .aspects = {VAR_TEMPO, VAR_LENGTH, VAR_VELOCITY, VAR_EXPRESSION, VAR_PITCHBEND, VAR_MODULATION, VAR_OVERRIDE},
        .scaleDefaults = {
            {VAR_TEMPO, {100, 10}}, {VAR_LENGTH, {100, 10}}, {VAR_VELOCITY, {100, 10}}, {VAR_EXPRESSION, {100, 10}},
            {VAR_PITCHBEND, {100, 10}}, {VAR_MODULATION, {100, 10}},
        },
        .baseDefaults = {
            {VAR_TEMPO, {100, 10}}, {VAR_LENGTH, {100, 10}}, {VAR_VELOCITY, {100, 10}}, {VAR_EXPRESSION, {100, 10}},
            {VAR_PITCHBEND, {100, 10}}, {VAR_MODULATION, {100, 10}},
        },
        .notes =
            "At its defaults it plays the first note of each phrase (the first after each phrase marker, or the "
            "first of the song when there is none) about 15 percent louder, with a random strength of 90 to 110 "
            "percent (--seed makes runs repeatable); phrase markers come from the phraser. A note is chosen only "
            "when it stands free. The expression controller is the argument `controller` (default 11).",
        .defaultChannels = ALL_CHANNELS,
        .readsMeter = false,
        .readsNoteLengths = true,
        .readsTempo = true,
        .readsClock = true,
        .mainFields = {"velocityPercent", "lengthPercent", "tempoPercent", "legato"},
    };
    return info;
}
