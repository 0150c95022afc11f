// The velocity of a roll: one random strength per rolled note, and the
// growing or fading velocity from stroke to stroke.
#pragma once

#include <cstdint>

#include "variation.h"

// The strength for one rolled note, from the velocity pairs, kept in 0..400.
int16_t drawRollStrength(const VariationRecord& scale, const VariationRecord& base);

// The factor a stroke's velocity is multiplied by: the velocity factor's
// change from 1.0 scaled by strength percent. The same for every stroke of
// a note, so it is worked out once per note.
inline double rollGrowth(double velocityFactor, int16_t strength)
{
    return ((velocityFactor - 1.0) * strength) * 0.01 + 1.0;
}

// The velocity of the stroke after one of `velocity` (0..255), the growth
// applied once; 1..127. Inline: it runs for every stroke.
inline int nextRollVelocity(int velocity, double growth)
{
    // The product truncated toward zero, then clamped to 1..127. Tested on
    // the product itself (its truncation is below 1 exactly when it is, and
    // above 127 exactly when it is 128 or more), which shortens the chain
    // from stroke to stroke. A factor that is no finite number can give NaN:
    // it becomes 1. No out-of-range value meets the conversion to int.
    double y = growth * velocity;
    if (!(y >= 1.0)) return 1;
    if (y >= 128.0) return 127;
    return int(y);
}
