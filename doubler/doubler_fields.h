// The doubler's 42-byte parameter block, field by field: seventeen signed
// 16-bit fields and a double at offset 34 (not aligned).
#pragma once

#include "param_layout.h"

// Offsets rise by 2 from 0 to 32, so the seventeen 16-bit fields fill bytes 0..33 and the double
// fills 34..41, giving the 42-byte block (17 × 2 + 8 = 42). Each intField names a field, its byte
// offset, its allowed range, its starting value, its unit and what it does. The selection fields
// (ownStage through lengthWindowOn) are read as one group by readCandidateParams, the rest one by
// one in readDoublerParams.
inline constexpr ParamField DOUBLER_FIELDS[] = {
    intField("stampStage", 0, 0, 1, 1, "switch", "nonzero: each chosen note (and its copy) gets ownStage as its stage"),
    intField("ownStage", 2, 0, 16, 2, "stage", "only notes whose stage is below this are chosen"),
    intField("pitchLow", 4, -127, 127, 0, "semitones", "lowest key chosen, added to the reference key"),
    intField("pitchHigh", 6, -127, 127, 127, "semitones", "highest key chosen, added to the reference key"),
    intField("pitchRelative", 8, 0, 1, 0, "switch", "0: keys are absolute; 1: relative to the note before"),
    intField("distanceMin", 10, -32768, 32767, 0, "sixteenths of a quarter note", "least distance (distanceMode)"),
    intField("distanceMax", 12, -32768, 32767, 0, "sixteenths of a quarter note", "greatest distance (distanceMode)"),
    intField("distanceMode", 14, 0, 5, 0, "mode",
             "0 no distance test; 1 position in the bar; 2 time since the previous note started; 3 gap since it "
             "ended; 4 time since the previous phrase marker; 5 time to the next phrase marker (negative)"),
    intField("lengthMin", 16, -32768, 32767, 0, "sixteenths of a quarter note", "least note length (lengthWindowOn)"),
    intField("lengthMax", 18, -32768, 32767, 0, "sixteenths of a quarter note",
             "greatest note length (lengthWindowOn)"),
    intField("lengthWindowOn", 20, 0, 1, 0, "switch", "nonzero: only lengths from lengthMin to lengthMax"),
    intField("transpose", 22, -127, 127, 12, "semitones", "added to the base key of the copy"),
    intField("fromPrevKey", 24, 0, 1, 0, "switch", "0: the copy is built on the note's key; 1: on the previous note's"),
    intField("shift", 26, -32768, 32767, 0, "sixteenths of a quarter note", "time offset of the copy"),
    intField("keepLength", 28, 0, 1, 1, "switch", "nonzero: the copy keeps the note's length; 0: copyLength"),
    intField("copyLength", 30, 0, 32767, 16, "sixteenths of a quarter note", "length of the copy when keepLength is 0"),
    intField("clipToNote", 32, 0, 1, 0, "switch", "nonzero: the copy may not end after its note"),
    {"velocityScale", 34, FieldType::f64, 1, 0, 16, "factor", 0.7, "the copy's velocity is the note's times this"},
};

inline constexpr ParamLayout DOUBLER_PARAMS{42, DOUBLER_FIELDS};
// The build stops unless the fields lie in order within the 42 bytes and uncoveredBytes reports 0.
// Moving a field, adding one or changing the size in 47 without matching the others breaks the
// build here, not the decoding at run time.
static_assert(fieldsInOrderWithinBlock(DOUBLER_PARAMS) && uncoveredBytes(DOUBLER_PARAMS) == 0);
