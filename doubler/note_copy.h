// Building the copy of one candidate note: key, time, length and velocity.
#pragma once

#include <cstdint>

#include "doubler_params.h"
#include "records.h"

// Folds any key into 0..127 keeping its pitch class: below the range into
// the lowest octave 0..11, above it into the highest twelve keys 116..127.
int foldKey(int32_t key);

// velocity * scale truncated toward zero and clamped to 1..127; a NaN
// product gives 1.
int scaledVelocity(int velocity, double scale);

// Builds the copy of `note` (already stamped) into `copy`. Returns false
// when no copy is made: no previous note to take the key from, or nothing
// left of the copy after clipping it to the note's end.
bool makeCopy(const Event& note, const Event* previousNote, const DoublerParams& p, int16_t resolution, Event& copy);
