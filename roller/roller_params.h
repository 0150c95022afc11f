// The roller's parameter block decoded (its layout: roller_fields.h).
#pragma once

#include <cstdint>

constexpr int ROLL_GROUPS = 4;
constexpr int GROUP_KEYS = 6;

// Distances count thirty-second notes; the per-group arrays are indexed by
// group 0..3.
struct RollerParams {
    int16_t stampStage;  // nonzero: rolled notes and their strokes take ownStage's low four bits
    int16_t ownStage;    // only notes whose stage is below it are rolled
    int16_t rollKeys[ROLL_GROUPS][GROUP_KEYS];
    int16_t minRoom[ROLL_GROUPS];      // least room from the note to its roll limit
    int16_t rollStep[ROLL_GROUPS];     // distance between strokes
    int16_t startOffset[ROLL_GROUPS];  // first stroke, from the note's start
    int16_t maxStrokes[ROLL_GROUPS];   // 0 means 1024
    int16_t windowStart[ROLL_GROUPS];  // earliest position in the bar, after the bar line
    int16_t windowEnd[ROLL_GROUPS];    // latest position, relative to the next bar line
    double velocityFactor[ROLL_GROUPS];
    bool velocityFactorIsOne[ROLL_GROUPS];  // its eight bytes are exactly those of 1.0
    int16_t minVelocity;  // quieter strokes are not written
    int16_t useOverride;
    int16_t overrideSpread;
};

RollerParams readRollerParams(const void* block);
