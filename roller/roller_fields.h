// The roller's 140-byte parameter block, field by field. The two bytes at
// offset 136 are not read.
#pragma once

#include <array>

#include "param_layout.h"

// Group 0 rolls the two snare keys; every other slot repeats key 38 so that
// no slot holds 0 (a 0 would roll key 0).
inline constexpr std::array<double, 24> ROLL_KEY_DEFAULTS = [] {
    // Twenty-four slots, four groups of six keys, built once at compile time by the lambda.
    std::array<double, 24> keys{};
    keys.fill(38);
    // Slot 1 is group 0's second key (6*0+1), so groups 1 to 3 hold key 38 in all six slots.
    keys[1] = 40;
    return keys;
}();

// Offsets are byte positions in the block: rollKeys takes 24 two-byte slots from 4 to 51, so
// minRoom starts at 52; each per-group int16 array takes 8 bytes, velocityFactor takes four
// doubles from 100 to 131, and overrideSpread sits at 138 after the unread bytes 136 and 137.
inline constexpr ParamField ROLLER_FIELDS[] = {
    intField("stampStage", 0, 0, 1, 1, "switch", "nonzero: rolled notes and their strokes get ownStage as stage"),
    intField("ownStage", 2, 0, 16, 3, "stage", "only notes whose stage is below this are rolled"),
    intArray("rollKeys", 4, 24, 0, 127, 38, "keys",
             "four groups of six keys; group g slot i is rollKeys[6*g+i]; a slot holding 0 matches key 0",
             ROLL_KEY_DEFAULTS),
    intArray("minRoom", 52, 4, -32768, 32767, 4, "thirty-second notes",
             "per group: least room from the note to its roll limit"),
    intArray("rollStep", 60, 4, 1, 32767, 1, "thirty-second notes", "per group: distance between strokes"),
    intArray("startOffset", 68, 4, 0, 32767, 1, "thirty-second notes",
             "per group: time of the first added stroke after the note's start"),
    intArray("maxStrokes", 76, 4, 0, 1024, 3, "strokes", "per group: most strokes per rolled note; 0 means 1024"),
    intArray("windowStart", 84, 4, -32768, 32767, 0, "thirty-second notes",
             "per group: earliest position of the note after its bar line"),
    intArray("windowEnd", 92, 4, -32768, 32767, 0, "thirty-second notes",
             "per group: latest position, relative to the next bar line (negative: before it)"),
    {"velocityFactor", 100, FieldType::f64, 4, 0, 16, "factor", 0.85,
     "per group: velocity factor from stroke to stroke at strength 100 (1.0: unchanged)"},
    intField("minVelocity", 132, 0, 127, 16, "velocity", "strokes quieter than this are not written"),
    intField("useOverride", 134, 0, 1, 0, "switch",
             "nonzero: the velocity pair of the scale record becomes (scale.override.amount, overrideSpread)"),
    intField("overrideSpread", 138, -32768, 32767, 0, "percent", "the spread the override writes"),
};

inline constexpr ParamLayout ROLLER_PARAMS{140, ROLLER_FIELDS};
// Checked at compile time against the layout: a field moved out of order, past byte 140, or
// leaving other than two bytes uncovered stops the build.
static_assert(fieldsInOrderWithinBlock(ROLLER_PARAMS) && uncoveredBytes(ROLLER_PARAMS) == 2);
