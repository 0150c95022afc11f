// The articulator's 808-byte parameter block, field by field: the selection
// window, three curves of 128 points, then the percentages and switches.
#pragma once

#include "param_layout.h"

// Every field is a 16-bit value two bytes wide, read with readI16 at these offsets. The curves
// fill their ranges exactly: expressionCurve's 128 points from 24 end at 280, where pitchBendCurve
// starts, and modulationCurve's from 536 end at 792, where tempoPercent starts. The selection
// fields from ownStage to lengthWindowOn are read together by readCandidateParams through
// candidateOffsets. Of overridePair's range 0..6, pair 1 is accepted here but
// readArticulatorParams leaves the scale copy unchanged for it.
inline constexpr ParamField ARTICULATOR_FIELDS[] = {
    intField("stampStage", 0, 0, 1, 1, "switch", "nonzero: each processed note gets ownStage as its stage"),
    intField("ownStage", 2, 0, 16, 4, "stage", "only notes whose stage is below this are chosen"),
    intField("pitchLow", 4, -127, 127, 0, "semitones", "lowest key chosen, added to the reference key"),
    intField("pitchHigh", 6, -127, 127, 127, "semitones", "highest key chosen, added to the reference key"),
    intField("pitchRelative", 8, 0, 1, 0, "switch", "0: keys are absolute; 1: relative to the note before"),
    intField("distanceMin", 10, -32768, 32767, 0, "sixteenths of a quarter note",
             "least distance from the phrase-marker reference"),
    intField("distanceMax", 12, -32768, 32767, 0, "sixteenths of a quarter note",
             "greatest distance from the phrase-marker reference"),
    intField("distanceMode", 14, 0, 1, 0, "mode",
             "0: the first note after a phrase marker; 1: the last note before one (or before the end)"),
    intField("distanceOff", 16, 0, 1, 1, "switch", "nonzero: no distance window (the phrase search still runs)"),
    intField("lengthMin", 18, -32768, 32767, 0, "sixteenths of a quarter note", "least note length (lengthWindowOn)"),
    intField("lengthMax", 20, -32768, 32767, 0, "sixteenths of a quarter note",
             "greatest note length (lengthWindowOn)"),
    intField("lengthWindowOn", 22, 0, 1, 0, "switch", "nonzero: only lengths from lengthMin to lengthMax"),
    intArray("expressionCurve", 24, 128, 0, 1000, 100, "percent",
             "expression across the note, 128 points; 100 neutral"),
    intArray("pitchBendCurve", 280, 128, 0, 512, 256, "bend steps of 32 around 256",
             "pitch bend added across the note, 128 points; 256 neutral, 128 more or less = half the bend range up or "
             "down (a semitone on most instruments)"),
    intArray("modulationCurve", 536, 128, -127, 127, 0, "controller steps",
             "modulation (controller 1) added across the note, 128 points; 0 neutral"),
    intField("tempoPercent", 792, 0, 1000, 100, "percent", "tempo during the note at strength 100; 100 unchanged"),
    intField("lengthPercent", 794, 0, 1000, 100, "percent", "new length at strength 100; 100 unchanged"),
    intField("velocityPercent", 796, 0, 1000, 115, "percent", "new velocity at strength 100; 100 unchanged"),
    intField("legato", 798, 0, 1, 0, "switch", "nonzero: the note lasts up to the next note"),
    intField("envelopeStep", 800, 1, 32767, 24, "ticks", "distance between expression and pitch-bend steps"),
    intField("useOverride", 802, 0, 1, 0, "switch", "nonzero: apply the variation override"),
    intField("overridePair", 804, 0, 6, 3, "aspect index",
             "pair the override replaces: 0 tempo, 2 length, 3 velocity, 4 expression, 5 pitchbend, 6 modulation"),
    intField("overrideSpread", 806, -32768, 32767, 0, "percent", "the spread the override writes"),
};

// 808 is overrideSpread's offset 806 plus its two bytes, so the block ends exactly at the last
// field.
inline constexpr ParamLayout ARTICULATOR_PARAMS{808, ARTICULATOR_FIELDS};
// Checked at build time: moving, resizing or adding a field so that offsets fall out of order,
// leave the block or leave bytes unclaimed stops compilation, instead of shifting every read that
// follows.
static_assert(fieldsInOrderWithinBlock(ARTICULATOR_PARAMS) && uncoveredBytes(ARTICULATOR_PARAMS) == 0);
