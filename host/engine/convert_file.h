// Applying a chain of converters to the chosen tracks of a MIDI file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "settings/settings.h"
#include "lists/track_list.h"
#include "zorp/engine.h"

// A zorp::Request as the converter loop reads it, which the public one cannot
// hold: the chain built into settings, the channels as a mask, the clock fixed.
struct ParsedRequest {
    std::vector<ConverterSettings> chain;
    std::vector<size_t> tracks;  // 0-based; empty: every track
    FitOptions fit;
    std::vector<std::string> pluginDirectories;
    bool keepLists = false;     // fill TrackReport::before and after (for a picture)
    bool countChanges = true;   // fill the note counts of the summaries (a walk over both lists)
    bool wholeTracks = false;   // one list per track, not one per channel
    std::optional<uint16_t> channels;  // the scope of every converter without one of its own (--channels)
    uint32_t clock = 0;  // the seconds the random converters seed from
    int64_t maxGrowth = 64;  // the converted lists may hold this many times the records read, plus a million
};

struct ConvertReport {
    zorp::Error error;
    std::vector<zorp::TrackReport> tracks;
    std::vector<std::string> log;  // detail for -v
    double pluginSeconds = 0;      // spent in the plug-ins' own calls
};

// Converts `file` in place; on failure `file` may be half changed and must
// not be written.
ConvertReport convertFile(MidiFile& file, const ParsedRequest& options);

