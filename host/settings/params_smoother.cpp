/*
 * Describes the smoother to the host: its fields and block size come from SMOOTHER_PARAMS, it
 * reads no variation aspects, its default controller argument is 7 (volume) and it converts every
 * channel by default. Of these six converters, only the smoother sets needsResolution to false, so
 * files without ticks per quarter note are not refused. It reads no meter, note lengths, tempo or
 * clock.
 */
#include "settings/param_table.h"
#include "variation.h"
#include "smoother/smoother_fields.h"

const ConverterInfo& smootherInfo()
{
    // Built once, on the first call, and shared by every later call.
    static const ConverterInfo info{
        .name = "smoother",
        .summary = "replaces each jump of one controller's value by a ramp of intermediate controller events",
        .blockSize = SMOOTHER_PARAMS.blockSize,
        .fields = fieldInfos(SMOOTHER_PARAMS),
        .needsResolution = false,
        .defaultController = 7,
        .aspects = {},
        .scaleDefaults = {},
        .baseDefaults = {},
        .notes =
            "At its defaults every jump of the volume controller (7) by more than 16 becomes a ramp of volume events "
            "24 ticks apart, so a sudden change of loudness swells or fades instead. The controller followed is the "
            "argument `controller`; with --whole-tracks the channels of a track are followed as one sequence. A list "
            "without notes is left as it is. Runs on SMPTE files too: it reads no resolution.",
        .defaultChannels = ALL_CHANNELS,
        .readsMeter = false,
        .readsNoteLengths = false,
        .readsTempo = false,
        .readsClock = false,
        .mainFields = {"jumpThreshold", "rampStep"},
    };
    return info;
}
