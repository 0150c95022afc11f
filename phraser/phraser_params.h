// The phraser's parameter block decoded (its layout: phraser_fields.h).
#pragma once

#include <cstdint>

#include "param_bytes.h"
#include "phraser_fields.h"

struct PhraserParams {
    int16_t snapRange;     // sixteenth notes: how close before the next bar line a first note pulls the grid there
    int16_t windowLength;  // quarter notes: width of the search window around each grid point
    int16_t minGap;        // ticks: shortest free stretch a marker may be centred in
};

inline PhraserParams readPhraserParams(const void* params)
{
    return PhraserParams{readI16(params, offsetOf(PHRASER_PARAMS, "snapRange")),
                         readI16(params, offsetOf(PHRASER_PARAMS, "windowLength")),
                         readI16(params, offsetOf(PHRASER_PARAMS, "minGap"))};
}
