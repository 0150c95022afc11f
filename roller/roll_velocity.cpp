/*
 * Draws a rolled note's velocity strength, kept in 0..400.
 */
#include "roll_velocity.h"

int16_t drawRollStrength(const VariationRecord& scale, const VariationRecord& base)
{
    return drawStrength(scale, base, VAR_VELOCITY, 0, 400);
}
