// The smoother's 12-byte parameter block, field by field: two fields in the
// middle, the bytes around them not read.
#pragma once

#include "param_layout.h"

inline constexpr ParamField SMOOTHER_FIELDS[] = {
    intField("jumpThreshold", 4, 1, 127, 16, "controller steps",
             "changes larger than this are smoothed; the ramp has change / jumpThreshold events, rounded up"),
    intField("rampStep", 6, 1, 32767, 24, "ticks", "distance between ramp events (not scaled by the resolution)"),
};

inline constexpr ParamLayout SMOOTHER_PARAMS{12, SMOOTHER_FIELDS};
static_assert(fieldsInOrderWithinBlock(SMOOTHER_PARAMS) && uncoveredBytes(SMOOTHER_PARAMS) == 8);
