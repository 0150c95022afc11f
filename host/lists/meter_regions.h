// The song's meters: the regions its meter changes divide it into, and a
// list cut at those changes: one list per meter region, moved so that the
// region's first bar line lies at tick 0, and the converted regions put
// back in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "lists/fit_options.h"
#include "midi/midi_file.h"
#include "lists/tempo_map.h"

// A meter and the tick from which it holds (to the next region's start).
struct MeterRegion {
    uint64_t start = 0;
    uint32_t timeSig = 0x0204;  // byte 0 numerator, byte 1 the denominator's exponent
};

// A meter word as "3/4".
std::string describeMeter(uint32_t timeSig);

// The scope's first meter: byte 0 numerator, byte 1 the denominator's
// exponent; 4/4 when there is none. Never fails.
std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit,
                                      uint32_t& timeSig);

// The tempo map and the meter regions of a scope in one walk over its
// events: the first region starts at tick 0 with the first meter (4/4 when
// there is none), each change of meter starts another. One region with
// fit.singleMeter.
void scanScope(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit, TempoMap& map,
               std::vector<MeterRegion>& regions);

// The records of `list` (in time order, end event last) whose time lies
// from `start` up to, not including, `stop`, moved `start` ticks earlier,
// and an end event at the region's length (for the last region, `stop`
// past the list's end: the rest of the list's) or at the latest note end
// among them when that is later.
std::vector<Event> regionList(const std::vector<Event>& list, int32_t start, int64_t stop);

// Appends the records of a converted region, moved back `start` ticks and
// kept within 24-bit times, to `out`; returns the region's end time moved
// back the same way.
int32_t putRegionBack(const std::vector<Event>& region, int32_t start, std::vector<Event>& out);
