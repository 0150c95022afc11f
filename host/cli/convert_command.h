// zorp convert: reads a MIDI file, converts it through a chain of
// converters and writes it back, with a picture of the change when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "input_file.h"
#include "zorp/engine.h"

struct ConvertArgs {
    std::string input, output;
    zorp::Request request;  // what the parse sets of it; the tracks and the rest are read from it
    std::vector<std::string> tracks;
    bool strict = false, overwrite = false;
    uint64_t maxInput = DEFAULT_MAX_INPUT;  // --max-input
    std::string picture, bars;          // --picture, --bars
    std::optional<size_t> pictureTrack;  // --picture-track, from 1
};

// Runs the conversion and reports each track's summary. Returns 0, or
// EXIT_USAGE or EXIT_DATA after reporting why nothing was written.
int runConvert(const ConvertArgs& a, const Diagnostics& diag);
