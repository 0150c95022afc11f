#include "param_table.h"
#include "quantizer/quantizer_fields.h"

const ConverterInfo& quantizerInfo()
{
    static const ConverterInfo info{
        "quantizer",
        "moves note starts and lengths to grids, and removes quick repeats of a key inside a held note",
        QUANTIZER_PARAMS.blockSize,
        fieldInfos(QUANTIZER_PARAMS),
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
        ALL_CHANNELS, true, false, false, false,
        {"startGrid", "lengthGrid", "lengthOffset"},
    };
    return info;
}
