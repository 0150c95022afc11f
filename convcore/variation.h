// Variation records, the random generator and the random strength.
#pragma once

#include <cstdint>

#include "zorp_plugin.h"

enum VariationAspect : int {
    VAR_TEMPO = 0,
    VAR_START = 1,
    VAR_LENGTH = 2,
    VAR_VELOCITY = 3,
    VAR_EXPRESSION = 4,
    VAR_PITCHBEND = 5,
    VAR_MODULATION = 6,
    VAR_OVERRIDE = 7,  // its amount is what an override writes into another pair
    VAR_RESERVED = 8,
};

static_assert(sizeof(VariationRecord) == 36);

// Decodes a host's 36-byte record (little-endian, any alignment).
VariationRecord readVariationRecord(const void* record);

// An aspect is active when its pair has amount or spread nonzero in both
// records.
bool aspectActive(const VariationRecord& scale, const VariationRecord& base, int aspect);

// Sets the pair `aspect` of the converter's copy of the scale record to the
// copy's VAR_OVERRIDE amount and the given spread.
void applyOverride(VariationRecord& scaleCopy, int aspect, int16_t spread);

// The generator: a 32-bit linear congruential state per thread.
void seedRandom(uint32_t seed);
// Advances the generator; 0..32767.
int nextRandom();

// One draw for `aspect`: the base amount spread by the smaller of the two
// spreads, scaled by the scale amount in percent, clamped to low..high.
// Calls nextRandom exactly once.
int16_t drawStrength(const VariationRecord& scale, const VariationRecord& base, int aspect, int low, int high);
