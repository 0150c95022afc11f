// The velocity of a roll: one random strength per rolled note, and the
// growing or fading velocity from stroke to stroke.
#pragma once

#include <cstdint>

#include "variation.h"

// The strength for one rolled note, from the velocity pairs, kept in 0..400.
int16_t drawRollStrength(const VariationRecord& scale, const VariationRecord& base);

// The velocity of the stroke after one of `velocity` (0..255): the factor's
// change from 1.0 scaled by strength percent, applied once; 1..127.
int nextRollVelocity(int velocity, double velocityFactor, int16_t strength);
