// The doubler's parameter block decoded (its layout: doubler_fields.h).
#pragma once

#include <cstdint>

#include "candidate.h"

struct DoublerParams {
    int16_t stampStage;  // nonzero: a candidate's stage becomes ownStage
    CandidateParams select;
    int16_t transpose;     // semitones added to the copy's base key
    int16_t fromPrevKey;   // nonzero: the base key is the previous note's key
    int16_t shift;         // copy's time offset, sixteenths of a quarter note
    int16_t keepLength;    // nonzero: the copy keeps the note's length
    int16_t copyLength;    // the copy's length otherwise, sixteenths of a quarter note
    int16_t clipToNote;    // nonzero: the copy may not end after the note
    double velocityScale;  // factor for the copy's velocity
};

// Decodes the host's block, at any alignment.
DoublerParams readDoublerParams(const void* block);
