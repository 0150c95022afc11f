// The selection fields of a converter's parameter block, found by name in
// the converter's layout while compiling, so each converter keeps its own
// offsets and all read the fields alike.
#pragma once

#include <cstddef>

#include "candidate.h"
#include "param_layout.h"

// Where each selection field lies in one converter's block.
struct CandidateOffsets {
    size_t ownStage, pitchLow, pitchHigh, pitchRelative, distanceMin, distanceMax, distanceMode, lengthMin,
        lengthMax, lengthWindowOn;
};

consteval CandidateOffsets candidateOffsets(const ParamLayout& layout)
{
    return CandidateOffsets{
        offsetOf(layout, "ownStage"),
        offsetOf(layout, "pitchLow"),
        offsetOf(layout, "pitchHigh"),
        offsetOf(layout, "pitchRelative"),
        offsetOf(layout, "distanceMin"),
        offsetOf(layout, "distanceMax"),
        offsetOf(layout, "distanceMode"),
        offsetOf(layout, "lengthMin"),
        offsetOf(layout, "lengthMax"),
        offsetOf(layout, "lengthWindowOn")
    };
}

// Decodes the selection fields of the host's block, at any alignment.
CandidateParams readCandidateParams(const void* block, const CandidateOffsets& at);
