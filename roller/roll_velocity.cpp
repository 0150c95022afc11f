#include "roll_velocity.h"

#include <cmath>

int16_t drawRollStrength(const VariationRecord& scale, const VariationRecord& base)
{
    return drawStrength(scale, base, VAR_VELOCITY, 0, 400);
}

int nextRollVelocity(int velocity, double velocityFactor, int16_t strength)
{
    double x = ((velocityFactor - 1.0) * strength) * 0.01 + 1.0;
    double y = std::trunc(x * velocity);
    // A factor that is no finite number can give NaN: it becomes 1. Clamp
    // while still a double, so that no out-of-range value meets an int.
    if (std::isnan(y) || y < 1.0) return 1;
    if (y > 127.0) return 127;
    return int(y);
}
