// Running a chain of converters on one list: each converter on the
// channels of its scope, and one that reads the meter region by region.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "engine/plugin_runner.h"
#include "settings/settings.h"
#include "lists/meter_regions.h"
#include "lists/track_list.h"

struct ChainStep {
    const ConverterSettings* settings = nullptr;
    const LoadedPlugin* plugin = nullptr;
    uint16_t channels = ALL_CHANNELS;  // its scope
};

// How many records the converters of one file may add in all: `factor`
// times the records read, less the records read, plus a million; so a
// converter that would fill the memory with markers (a phrase every two
// bars of a huge span of ticks) stops at a clear limit.
struct GrowthBudget {
    int64_t factor = 64;
    int64_t read = 0;   // records of the lists as read so far
    int64_t added = 0;  // records added so far, less those removed
    int64_t left() const { return (factor - 1) * read + (int64_t(1) << 20) - added; }
};

// What every list of a song is converted with.
struct ChainSong {
    std::vector<MeterRegion> regions;  // at least one
    uint32_t resolution = 96;          // the file's ticks per quarter note
    bool countRepeats = true;          // count the notes the quantizer removes
    GrowthBudget* growth = nullptr;    // none: no limit
    uint32_t clock = 0;                // what the random converters seed from
};

struct ChainTally {
    uint16_t channels = 0;  // the channels a converter ran on
    bool ran = false;       // a converter ran
    int retries = 0;
    size_t repeatsRemoved = 0;
    double pluginSeconds = 0;  // in the plug-ins' own calls
    std::vector<std::string> log;  // detail for -v
};

// Runs the steps in order on `list` (sorted, end event last, and so left),
// whose records hold the channels `present`. A step whose scope holds none
// of them is passed over; one whose scope holds only some converts those
// alone, with the shared tempo events and phrase markers. `where` begins
// each log line ("track 2, channel 10").
std::optional<std::string> runChain(std::vector<Event>& list, const TrackSide& side, uint16_t present,
                                    const std::vector<ChainStep>& steps, const ChainSong& song,
                                    const std::string& where, ChainTally& tally);
