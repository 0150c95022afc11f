// What every ZorpConvert call shares: reading its word arguments, the bar
// length, and opening and closing the host's event list.
#pragma once

#include <cstdint>

#include "records.h"
#include "zorp_plugin.h"

// The host's list for the length of one call. Appended records go to
// first + *used / 8, behind the end event, until the list is sorted.
struct EventList {
    Event* first = nullptr;         // the block's first byte, while locked
    HGLOBAL* eventBlock = nullptr;  // read again at every use: an append may free it
    int32_t* capacity = nullptr;
    int32_t* used = nullptr;
    int32_t entryRecords = 0;  // records on entry: the part known to be sorted
    bool appended = false;     // set by every successful append
};

// Argument 9: only the low 16 bits count, as a signed number.
inline int16_t resolutionArg(uint32_t resolution) { return int16_t(resolution & 0xFFFF); }

// v >> shift with arithmetic meaning for every shift: from 31 on the result
// is 0, or -1 for a negative v, where a plain shift would be undefined.
inline int32_t shiftRightArith(int32_t v, unsigned shift) { return shift >= 31 ? (v < 0 ? -1 : 0) : v >> shift; }

// Ticks per bar: ((resolution * 4) >> denominator exponent) * numerator,
// the shift first. timeSig byte 0 is the numerator, byte 1 the exponent.
inline int32_t barTicks(uint32_t timeSig, int16_t resolution)
{
    unsigned numerator = timeSig & 0xFF;
    unsigned exponent = (timeSig >> 8) & 0xFF;
    return shiftRightArith(int32_t(resolution) * 4, exponent) * int32_t(numerator);
}

// Whether *used describes a list that can be walked: a positive multiple of
// 8 that fits in *capacity.
bool usedIsValid(const int32_t* used, const int32_t* capacity);

// Locks the block and checks that the used part holds an end event, so that
// no walk can leave it. On false nothing was changed and the block is left
// unlocked; the converter returns 0.
bool openEventList(EventList& list, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used);

// Unlocks the block of a list that was opened and not freed.
void closeEventList(const EventList& list);

// The first end event from `first` on; the list must hold one.
Event* findEndEvent(Event* first);
const Event* findEndEvent(const Event* first);

// Seeds the generator with the low 32 bits of the C library's clock.
void seedFromClock();
