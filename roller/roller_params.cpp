#include "roller_params.h"

#include "param_bytes.h"

namespace {
void readGroupFields(const void* block, size_t offset, int16_t (&fields)[ROLL_GROUPS])
{
    for (int g = 0; g < ROLL_GROUPS; ++g) fields[g] = readI16(block, offset + 2 * g);
}
}  // namespace

RollerParams readRollerParams(const void* block)
{
    RollerParams p{};
    p.stampStage = readI16(block, 0);
    p.ownStage = readI16(block, 2);
    for (int g = 0; g < ROLL_GROUPS; ++g)
        for (int i = 0; i < GROUP_KEYS; ++i) p.rollKeys[g][i] = readI16(block, 4 + 12 * g + 2 * i);
    readGroupFields(block, 52, p.minRoom);
    readGroupFields(block, 60, p.rollStep);
    readGroupFields(block, 68, p.startOffset);
    readGroupFields(block, 76, p.maxStrokes);
    readGroupFields(block, 84, p.windowStart);
    readGroupFields(block, 92, p.windowEnd);
    for (int g = 0; g < ROLL_GROUPS; ++g) {
        p.velocityFactor[g] = readF64(block, 100 + 8 * g);
        p.velocityFactorIsOne[g] = bytesAreDouble(block, 100 + 8 * g, 1.0);
    }
    p.minVelocity = readI16(block, 132);
    p.useOverride = readI16(block, 134);
    // Offset 136 is not read.
    p.overrideSpread = readI16(block, 138);
    return p;
}
