#include "param_table.h"

const ConverterInfo& quantizerInfo()
{
    static const ConverterInfo info{
        "quantizer",
        "moves note starts and lengths to grids, and removes quick repeats of a key inside a held note",
        10,
        {
            intField("stampStage", 0, 0, 1, 0, "switch", "nonzero: every processed note gets ownStage as its stage"),
            intField("ownStage", 2, 0, 16, 16, "stage",
                     "only notes whose stage is below this are processed (16: all)"),
            intField("startGrid", 4, 0, 11, 8, "grid index",
                     "grid for note starts: 0 whole, 1 half, 2 dotted half or half, 3 quarter, 4 quarter "
                     "triplet or quarter, 5 eighth, 6 eighth triplet or eighth, 7 sixteenth, 8 sixteenth "
                     "triplet or sixteenth, 9 thirty-second, 10 thirty-second triplet or thirty-second, 11 off; "
                     "where two grids are named, each note goes to the nearer point of the two"),
            intField("lengthGrid", 6, 0, 11, 11, "grid index", "grid for note lengths, indices as startGrid; 11 off"),
            intField("lengthOffset", 8, -32768, 32767, 0, "ticks", "added to every quantized length"),
        },
        true,
        7,
        {1, 2},
        {{1, {100, 0}}, {2, {100, 0}}},
        {{1, {100, 0}}, {2, {100, 0}}},
        "At its defaults it moves each note's start to the nearer point of the sixteenth and the sixteenth-triplet "
        "grid, chosen note by note, so that straight sixteenths and triplet figures both stay intact; lengths stay "
        "as played, and quick repeats of a key inside a held note are removed. The grid restarts at every bar "
        "line. The start and length variation pairs only switch the two quantizations: a pair whose amount and "
        "spread are both 0 in either record turns that quantization off.",
        ALL_CHANNELS, true, false, false,
    };
    return info;
}
