/*
 * Fills a CandidateParams with the ten selection fields of a host parameter block, each read by
 * readI16 at the offset that candidateOffsets found in the converter's layout; the order of the
 * reads does not matter.
 */
#include "candidate_params.h"

#include "param_bytes.h"

CandidateParams readCandidateParams(const void* block, const CandidateOffsets& at)
{
    CandidateParams p{};
    p.ownStage = readI16(block, at.ownStage);
    p.pitchLow = readI16(block, at.pitchLow);
    p.pitchHigh = readI16(block, at.pitchHigh);
    p.pitchRelative = readI16(block, at.pitchRelative);
    p.distanceMin = readI16(block, at.distanceMin);
    p.distanceMax = readI16(block, at.distanceMax);
    p.distanceMode = readI16(block, at.distanceMode);
    p.lengthMin = readI16(block, at.lengthMin);
    p.lengthMax = readI16(block, at.lengthMax);
    p.lengthWindowOn = readI16(block, at.lengthWindowOn);
    return p;
}
