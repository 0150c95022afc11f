/*
 * Describes the quantizer to the host: its fields and block size come from QUANTIZER_PARAMS, it
 * reads the start and length variation aspects, it converts every channel by default and it has
 * three main fields. It reads the meter, so its grid restarts at each bar line and a meter change
 * is converted region by region; it does not read the clock.
 */
#include "settings/param_table.h"
#include "variation.h"
#include "quantizer/quantizer_fields.h"

const ConverterInfo& quantizerInfo()
{
    // Built once, on the first call. The notes say a pair of (0, 0) in either record turns that
    // quantization off, so the default pairs of amount 100 and spread 0 keep both quantizations
    // on.
    static const ConverterInfo info{
        .name = "quantizer",
        .summary = "moves note starts and lengths to grids, and removes quick repeats of a key inside a held note",
        .blockSize = QUANTIZER_PARAMS.blockSize,
        .fields = fieldInfos(QUANTIZER_PARAMS),
        .needsResolution = true,
        .defaultController = 7,
        .aspects = {VAR_START, VAR_LENGTH},
        .scaleDefaults = {{VAR_START, {100, 0}}, {VAR_LENGTH, {100, 0}}},
        .baseDefaults = {{VAR_START, {100, 0}}, {VAR_LENGTH, {100, 0}}},
        .notes =
            "At its defaults it moves each note's start to the nearer point of the sixteenth and the sixteenth-triplet "
            "grid, chosen note by note, so that straight sixteenths and triplet figures both stay intact; lengths stay "
            "as played, and quick repeats of a key inside a held note are removed. The grid restarts at every bar "
            "line. The start and length variation pairs only switch the two quantizations: a pair whose amount and "
            "spread are both 0 in either record turns that quantization off.",
        .defaultChannels = ALL_CHANNELS,
        .readsMeter = true,
        .readsNoteLengths = false,
        .readsTempo = false,
        .readsClock = false,
        .mainFields = {"startGrid", "lengthGrid", "lengthOffset"},
    };
    return info;
}
