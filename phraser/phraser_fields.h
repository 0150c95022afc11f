// The phraser's 10-byte parameter block, field by field: the first four
// bytes are not read.
#pragma once

#include "param_layout.h"

inline constexpr ParamField PHRASER_FIELDS[] = {
    intField("snapRange", 4, 0, 32767, 2, "sixteenth notes",
             "a first note this close before a bar line starts the phrase grid at that bar line; 0 off"),
    intField("windowLength", 6, 0, 64, 4, "quarter notes", "width of the search window around each grid point"),
    intField("minGap", 8, -32768, 32767, 24, "ticks",
             "least free stretch that may take a marker; otherwise the marker goes to a note end nearby"),
};

inline constexpr ParamLayout PHRASER_PARAMS{10, PHRASER_FIELDS};
static_assert(fieldsInOrderWithinBlock(PHRASER_PARAMS) && uncoveredBytes(PHRASER_PARAMS) == 4);
