// The quantizer's parameter block decoded (its layout: quantizer_fields.h).
#pragma once

#include <cstdint>

struct QuantizerParams {
    int16_t stampStage;    // nonzero: every processed note takes ownStage as its stage
    int16_t ownStage;      // only notes whose stage is below it are quantized
    int16_t startGrid;
    int16_t lengthGrid;
    int16_t lengthOffset;  // plain ticks added to every quantized length
};

// Decodes the host's block, at any alignment.
QuantizerParams readQuantizerParams(const void* block);
