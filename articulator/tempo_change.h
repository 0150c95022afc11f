// The tempo of a selected note: scaled from its start to its end, then
// restored.
#pragma once

#include <cstdint>

#include "convcore.h"

struct TempoChange {
    int32_t noteTime;
    int32_t noteEnd;            // time + the new length
    int32_t tempo;              // in force at the note
    int16_t percent;            // tempoPercent
    int16_t strength;
};

// Scales the tempo events from the note's time up to its end in place,
// appends a scaled tempo at the start where none lies there, and restores
// the tempo at the end where needed. `firstAtTime` is the first record at
// the note's time. Returns 0 when an append found the block full.
int changeTempo(EventList& list, Event* firstAtTime, const TempoChange& change);
