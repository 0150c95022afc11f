/*
 * Turns the host's raw parameter block and variation records into one ArticulatorParams, reading
 * each 16-bit field at the offset the layout table gives. The scale record is copied and, if
 * asked, overridden before any aspect is judged. An aspect counts as active only when its
 * variation pair is active against the base record and, for the three envelopes, when its curve
 * leaves its neutral value somewhere. anyAspectActive lets the caller skip a call that would
 * change nothing.
 */
#include "articulator_params.h"

#include "articulator_fields.h"
#include "candidate_params.h"

namespace {

// Evaluated at compile time, so every read below uses a constant offset taken from the layout
// table.
consteval size_t at(std::string_view field, size_t count = 1)
{
    return offsetOf(ARTICULATOR_PARAMS, field, FieldType::i16, count);
}

// Points lie two bytes apart, so point i of the curve at offset 24 is read at 24 + 2i.
void readCurve(const void* params, size_t offset, int16_t* curve)
{
    for (int i = 0; i < CURVE_POINTS; ++i) curve[i] = readI16(params, offset + 2 * size_t(i));
}

// An all-neutral curve gives a deviation of zero at every offset, and each value function then
// returns the value in force, so such an envelope would add nothing.
bool curveDiffersFrom(const int16_t* curve, int16_t neutral)
{
    for (int i = 0; i < CURVE_POINTS; ++i)
        if (curve[i] != neutral) return true;
    return false;
}

// Pair 1 (note start) is no aspect of the articulator: it and anything
// outside 0..6 leave the copy as it is.
bool overridablePair(int16_t pair) { return pair >= 0 && pair <= 6 && pair != VAR_START; }

}  // namespace

ArticulatorParams readArticulatorParams(const void* params, const VariationRecord* variationScale,
                                        const VariationRecord* variationBase, uint32_t resolution,
                                        uint32_t controller)
{
    ArticulatorParams s{};
    s.stampStage = readI16(params, at("stampStage"));
    s.candidate = readCandidateParams(params, candidateOffsets(ARTICULATOR_PARAMS));
    s.distanceOff = readI16(params, at("distanceOff"));
    readCurve(params, at("expressionCurve", CURVE_POINTS), s.expressionCurve);
    readCurve(params, at("pitchBendCurve", CURVE_POINTS), s.pitchBendCurve);
    readCurve(params, at("modulationCurve", CURVE_POINTS), s.modulationCurve);
    s.tempoPercent = readI16(params, at("tempoPercent"));
    s.lengthPercent = readI16(params, at("lengthPercent"));
    s.velocityPercent = readI16(params, at("velocityPercent"));
    s.legato = readI16(params, at("legato"));
    s.envelopeStep = readI16(params, at("envelopeStep"));
    s.useOverride = readI16(params, at("useOverride"));
    s.overridePair = readI16(params, at("overridePair"));
    s.overrideSpread = readI16(params, at("overrideSpread"));

    s.scale = readVariationRecord(variationScale);
    // The override changes only the copy, and it does so before the activity tests below, so it
    // decides which aspects count as active.
    if (s.useOverride != 0 && overridablePair(s.overridePair)) applyOverride(s.scale, s.overridePair, s.overrideSpread);

    // The base record is left exactly as the host holds it; activity is judged against it.
    s.base = readVariationRecord(variationBase);
    const VariationRecord& base = s.base;
    s.tempoActive = aspectActive(s.scale, base, VAR_TEMPO);
    s.velocityActive = aspectActive(s.scale, base, VAR_VELOCITY);
    s.expressionActive =
        aspectActive(s.scale, base, VAR_EXPRESSION) && curveDiffersFrom(s.expressionCurve, EXPRESSION_NEUTRAL);
    s.lengthActive = aspectActive(s.scale, base, VAR_LENGTH);
    s.pitchBendActive =
        aspectActive(s.scale, base, VAR_PITCHBEND) && curveDiffersFrom(s.pitchBendCurve, PITCHBEND_NEUTRAL);
    s.modulationActive =
        aspectActive(s.scale, base, VAR_MODULATION) && curveDiffersFrom(s.modulationCurve, MODULATION_NEUTRAL);

    s.resolution = resolutionArg(resolution);
    // Modulation steps every eighth of the resolution; a resolution of 96 gives a step of 12
    // ticks. Expression and pitch bend use envelopeStep instead.
    s.modulationStep = int16_t(shiftRightArith(s.resolution, 3));
    // Only the low byte is kept, so a controller argument of 0x10B selects controller 11.
    s.expressionController = uint8_t(controller & 0xFF);
    return s;
}

bool anyAspectActive(const ArticulatorParams& s)
{
    return s.tempoActive || s.velocityActive || s.expressionActive || s.lengthActive || s.pitchBendActive ||
           s.modulationActive;
}
