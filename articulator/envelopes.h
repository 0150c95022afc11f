// The controller envelopes drawn across a selected note: expression,
// modulation and pitch bend.
#pragma once

#include <cstdint>

#include "convcore.h"

enum class EnvelopeKind { Expression, Modulation, PitchBend };

struct Envelope {
    EnvelopeKind kind;
    const int16_t* curve;
    int16_t strength;
    int32_t step;              // ticks between samples
    uint8_t controllerNumber;  // expression and modulation: the controller they write
};

struct NoteSpan {
    Event* firstAtTime;  // the first record at the note's time
    int32_t time;
    int32_t length;  // after the length change
    uint8_t channel;
};

// How the test for an event of the envelope's kind at the note's end finds
// one: looking ahead only (for a list in time order), through a sorted index
// of each kind's times (any list), or by a walk over the whole list (the
// direct form the other two are tested against).
enum class ClosingSearch { LookAhead, Indexed, WholeList };

// Samples the envelope's curve across the note, rescales the events of its
// kind met inside it, appends an event wherever the value changes and one
// at the end that restores the value in force. Returns 0 when an append
// found the block full.
int drawEnvelope(EventList& list, const Envelope& envelope, const NoteSpan& note, int32_t valueInForce,
                 ClosingSearch closing);

// Frees what the end test of a list not in time order built; called once at
// the end of every call that drew envelopes.
void releaseClosingIndex();
