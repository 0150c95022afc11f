// The quantizer's 10-byte parameter block, field by field.
#pragma once

#include "param_layout.h"

// Five two-byte fields at byte offsets 0, 2, 4, 6 and 8, together filling the 10-byte block. Each
// entry carries a range, a default, a unit and a description.
inline constexpr ParamField QUANTIZER_FIELDS[] = {
    intField("stampStage", 0, 0, 1, 0, "switch", "nonzero: every processed note gets ownStage as its stage"),
    intField("ownStage", 2, 0, 16, 16, "stage", "only notes whose stage is below this are processed (16: all)"),
    intField("startGrid", 4, 0, 11, 8, "grid index",
             "grid for note starts: 0 whole, 1 half, 2 dotted half or half, 3 quarter, 4 quarter "
             "triplet or quarter, 5 eighth, 6 eighth triplet or eighth, 7 sixteenth, 8 sixteenth "
             "triplet or sixteenth, 9 thirty-second, 10 thirty-second triplet or thirty-second, 11 off; "
             "where two grids are named, each note goes to the nearer point of the two"),
    intField("lengthGrid", 6, 0, 11, 11, "grid index", "grid for note lengths, indices as startGrid; 11 off"),
    intField("lengthOffset", 8, -32768, 32767, 0, "ticks", "added to every quantized length"),
};

inline constexpr ParamLayout QUANTIZER_PARAMS{10, QUANTIZER_FIELDS};
// Checked at compile time: the fields keep ascending offsets inside the block and leave no byte
// uncovered. Adding or resizing a field must keep both true, or the build fails.
static_assert(fieldsInOrderWithinBlock(QUANTIZER_PARAMS) && uncoveredBytes(QUANTIZER_PARAMS) == 0);
