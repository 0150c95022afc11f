/*
 * Decodes the roller's raw parameter block into RollerParams by reading each field at the offset
 * its name has in ROLLER_PARAMS. Those offsets are worked out at compile time. The velocity
 * factors are read as doubles, each with a flag for an exact 1.0 byte pattern.
 */
#include "roller_params.h"

#include "param_bytes.h"
#include "roller_fields.h"

namespace {
// consteval makes each lookup happen at compile time; count and type default to one int16 field.
consteval size_t at(std::string_view field, size_t count = 1, FieldType type = FieldType::i16)
{
    return offsetOf(ROLLER_PARAMS, field, type, count);
}

void readGroupFields(const void* block, size_t offset, int16_t (&fields)[ROLL_GROUPS])
{
    // Group g sits at offset + 2g, so windowEnd of group 3 is read at 92 + 6 = 98.
    for (int g = 0; g < ROLL_GROUPS; ++g) fields[g] = readI16(block, offset + 2 * g);
}
}  // namespace

RollerParams readRollerParams(const void* block)
{
    RollerParams p{};
    p.stampStage = readI16(block, at("stampStage"));
    p.ownStage = readI16(block, at("ownStage"));
    constexpr size_t keys = at("rollKeys", ROLL_GROUPS * GROUP_KEYS);
    for (int g = 0; g < ROLL_GROUPS; ++g)
        for (int i = 0; i < GROUP_KEYS; ++i) p.rollKeys[g][i] = readI16(block, keys + 2 * (GROUP_KEYS * g + i));
    readGroupFields(block, at("minRoom", ROLL_GROUPS), p.minRoom);
    readGroupFields(block, at("rollStep", ROLL_GROUPS), p.rollStep);
    readGroupFields(block, at("startOffset", ROLL_GROUPS), p.startOffset);
    readGroupFields(block, at("maxStrokes", ROLL_GROUPS), p.maxStrokes);
    readGroupFields(block, at("windowStart", ROLL_GROUPS), p.windowStart);
    readGroupFields(block, at("windowEnd", ROLL_GROUPS), p.windowEnd);
    constexpr size_t factors = at("velocityFactor", ROLL_GROUPS, FieldType::f64);
    for (int g = 0; g < ROLL_GROUPS; ++g) {
        p.velocityFactor[g] = readF64(block, factors + 8 * g);
        p.velocityFactorIsOne[g] = bytesAreDouble(block, factors + 8 * g, 1.0);
    }
    p.minVelocity = readI16(block, at("minVelocity"));
    p.useOverride = readI16(block, at("useOverride"));
    // The two bytes after useOverride are not read.
    p.overrideSpread = readI16(block, at("overrideSpread"));
    return p;
}
