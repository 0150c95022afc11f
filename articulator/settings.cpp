/*
 * Builds the articulator's settings from a parameter block of 16-bit fields at fixed offsets and
 * the host's two variation records, then decides which of six aspects is active. The scale record
 * may first be overridden for one pair. Each aspect then needs aspectActive on scale and base, and
 * the three envelope aspects also need a curve that leaves its neutral value somewhere.
 * anyAspectActive reads only the flags that readSettings set.
 */
#include "settings.h"

namespace {

// Reads CURVE_POINTS consecutive 16-bit values from offset on; the three curves start 256 bytes
// apart, at 24, 280 and 536.
void readCurve(const void* params, size_t offset, int16_t* curve)
{
    for (int i = 0; i < CURVE_POINTS; ++i) curve[i] = readI16(params, offset + 2 * size_t(i));
}

// Stops at the first point off neutral; a curve lying wholly on neutral gives false and so
// switches its aspect off, whatever the variation records say.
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

ArticulatorSettings readSettings(const void* params, const VariationRecord* variationScale,
                                 const VariationRecord* variationBase, uint32_t resolution, uint32_t controller)
{
    ArticulatorSettings s{};
    s.stampStage = readI16(params, 0);
    s.candidate.ownStage = readI16(params, 2);
    s.candidate.pitchLow = readI16(params, 4);
    s.candidate.pitchHigh = readI16(params, 6);
    s.candidate.pitchRelative = readI16(params, 8);
    s.candidate.distanceMin = readI16(params, 10);
    s.candidate.distanceMax = readI16(params, 12);
    s.candidate.distanceMode = readI16(params, 14);
    s.distanceOff = readI16(params, 16);
    s.candidate.lengthMin = readI16(params, 18);
    s.candidate.lengthMax = readI16(params, 20);
    s.candidate.lengthWindowOn = readI16(params, 22);
    readCurve(params, 24, s.expressionCurve);
    readCurve(params, 280, s.pitchBendCurve);
    readCurve(params, 536, s.modulationCurve);
    s.tempoPercent = readI16(params, 792);
    s.lengthPercent = readI16(params, 794);
    s.velocityPercent = readI16(params, 796);
    s.legato = readI16(params, 798);
    s.envelopeStep = readI16(params, 800);
    s.useOverride = readI16(params, 802);
    s.overridePair = readI16(params, 804);
    s.overrideSpread = readI16(params, 806);

    s.scale = readVariationRecord(variationScale);
    // The override changes the scale record only, and before the flags are taken, so it can turn
    // an aspect on or off; base stays as read.
    if (s.useOverride != 0 && overridablePair(s.overridePair)) applyOverride(s.scale, s.overridePair, s.overrideSpread);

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
    // An eighth of the resolution, shifted arithmetically: a resolution of 96 gives a modulation
    // step of 12.
    s.modulationStep = int16_t(shiftRightArith(s.resolution, 3));
    // Only the low byte names the expression controller: 0x10B gives 11.
    s.expressionController = uint8_t(controller & 0xFF);
    return s;
}

bool anyAspectActive(const ArticulatorSettings& s)
{
    return s.tempoActive || s.velocityActive || s.expressionActive || s.lengthActive || s.pitchBendActive ||
           s.modulationActive;
}
