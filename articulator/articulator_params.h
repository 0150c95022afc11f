// The articulator's settings: its parameter block, its copy of the scale
// record after the override, and which aspects this call changes.
#pragma once

#include <cstdint>

#include "convcore.h"

constexpr int CURVE_POINTS = 128;
constexpr int16_t EXPRESSION_NEUTRAL = 100;
constexpr int16_t PITCHBEND_NEUTRAL = 256;
constexpr int16_t MODULATION_NEUTRAL = 0;
constexpr uint8_t MODULATION_CONTROLLER = 1;

struct ArticulatorParams {
    int16_t stampStage;
    CandidateParams candidate;
    int16_t distanceOff;
    int16_t expressionCurve[CURVE_POINTS];
    int16_t pitchBendCurve[CURVE_POINTS];
    int16_t modulationCurve[CURVE_POINTS];
    int16_t tempoPercent;
    int16_t lengthPercent;
    int16_t velocityPercent;
    int16_t legato;
    int16_t envelopeStep;
    int16_t useOverride;
    int16_t overridePair;
    int16_t overrideSpread;

    VariationRecord scale;  // the host's variationScale, overridden as asked
    VariationRecord base;   // variationBase as the host holds it; never changed

    bool tempoActive;
    bool velocityActive;
    bool expressionActive;
    bool lengthActive;
    bool pitchBendActive;
    bool modulationActive;

    int16_t resolution;
    int16_t modulationStep;  // resolution >> 3
    uint8_t expressionController;
};

// Copies the parameter block (laid out in articulator_fields.h) and the
// scale record, applies the override and decides the active aspects
// against `variationBase`.
ArticulatorParams readArticulatorParams(const void* params, const VariationRecord* variationScale,
                                        const VariationRecord* variationBase, uint32_t resolution,
                                        uint32_t controller);

bool anyAspectActive(const ArticulatorParams& s);
