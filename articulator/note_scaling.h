// The changes made to a selected note itself: velocity, length and the
// percentage scaling they share with the tempo.
#pragma once

#include <cstdint>

#include "convcore.h"

// v + trunc(((percent - 100) * strength * v) * 0.0001), clamped to low..high.
int32_t scaleByPercent(int32_t v, int16_t percent, int16_t strength, int32_t low, int32_t high);

inline int32_t scaleTempo(int32_t v, int16_t percent, int16_t strength)
{
    return scaleByPercent(v, percent, strength, 10, 250);
}
inline int32_t scaleVelocity(int32_t v, int16_t percent, int16_t strength)
{
    return scaleByPercent(v, percent, strength, 0, 127);
}
inline int32_t scaleLength(int32_t v, int16_t percent, int16_t strength)
{
    return scaleByPercent(v, percent, strength, 1, 32767);
}

// The new length n, cut back to where the next note of the same key (any
// channel) starts when that lies before the note's time + n; at least 1.
int32_t cutAtSameKey(const Event* note, int32_t n);

// The distance from the note to the next note, or to the end event.
int32_t gapToNextNote(const Event* note);

// The largest length the 16-bit field holds; a longer legato gap is stored as this.
constexpr int32_t MAX_NOTE_LENGTH = 65535;
