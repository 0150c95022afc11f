// zorp convert: reads a MIDI file, converts it through a chain of
// converters and writes it back, with a picture of the change when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "cli/input_file.h"
#include "zorp/engine.h"

struct ConvertArgs {
    std::vector<std::string> files;  // IN OUT, or with -o the inputs
    std::string input, output;       // one file: from `files`
    zorp::Request request;  // what the parse sets of it; the tracks and the rest are read from it
    std::vector<std::string> tracks;
    bool strict = false, overwrite = false;
    uint64_t maxInput = zorp::DEFAULT_MAX_INPUT;  // --max-input
    std::string picture, bars;          // --picture, --bars
    std::optional<size_t> pictureTrack;  // --picture-track, from 1
    std::string render, soundFont;       // --render OUT.wav|.flac, --soundfont
    // Many files: the inputs to an output folder.
    std::optional<std::string> outputDir, fromList;  // -o, --from-list
    int jobs = 0;                // 0: the cores this process may use
    double timeout = 60;         // seconds per file
    std::string sync = "end";    // "end": in groups as the run goes; "each": every file
    std::string report;          // --report FILE.jsonl
    bool skipExisting = false;   // an existing output counts as done
    bool manyFiles() const { return outputDir || fromList; }
};

// Splits `files` into the input and the output of a one-file run. Returns 0,
// or EXIT_USAGE after saying what is missing.
int readOneFileArgs(ConvertArgs& a, const Diagnostics& diag);

// Runs the conversion and reports each track's summary. Returns 0, or
// EXIT_USAGE or EXIT_DATA after reporting why nothing was written.
int runConvert(const ConvertArgs& a, const Diagnostics& diag);
