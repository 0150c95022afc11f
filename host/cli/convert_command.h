// zorp convert: reads a MIDI file, converts it through a chain of
// converters and writes it back, with a picture of the change when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chain_args.h"
#include "diagnostics.h"
#include "input_file.h"
#include "track_list.h"

struct ConvertArgs {
    std::string input, output;
    ChainArgs chain;  // --convert, --preset, --set
    std::vector<std::string> tracks, pluginDirs;
    std::optional<std::string> channels;  // --channels, for the whole chain
    std::optional<uint32_t> seed;
    bool strict = false, overwrite = false, wholeTracks = false;
    FitOptions fit;
    int64_t maxGrowth = 64;  // --max-growth
    uint64_t maxInput = DEFAULT_MAX_INPUT;  // --max-input
    std::string picture, bars;          // --picture, --bars
    std::optional<size_t> pictureTrack;  // --picture-track, from 1
};

// Runs the conversion and reports each track's summary. Returns 0, or
// EXIT_USAGE or EXIT_DATA after reporting why nothing was written.
int runConvert(const ConvertArgs& a, const Diagnostics& diag);
