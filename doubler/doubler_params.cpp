#include "doubler_params.h"

#include "param_bytes.h"

DoublerParams readDoublerParams(const void* block)
{
    DoublerParams p{};
    p.stampStage = readI16(block, 0);
    p.select.ownStage = readI16(block, 2);
    p.select.pitchLow = readI16(block, 4);
    p.select.pitchHigh = readI16(block, 6);
    p.select.pitchRelative = readI16(block, 8);
    p.select.distanceMin = readI16(block, 10);
    p.select.distanceMax = readI16(block, 12);
    p.select.distanceMode = readI16(block, 14);
    p.select.lengthMin = readI16(block, 16);
    p.select.lengthMax = readI16(block, 18);
    p.select.lengthWindowOn = readI16(block, 20);
    p.transpose = readI16(block, 22);
    p.fromPrevKey = readI16(block, 24);
    p.shift = readI16(block, 26);
    p.keepLength = readI16(block, 28);
    p.copyLength = readI16(block, 30);
    p.clipToNote = readI16(block, 32);
    p.velocityScale = readF64(block, 34);
    return p;
}
