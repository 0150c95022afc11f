// Applying a chain of converters to the chosen tracks of a MIDI file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "midi_file.h"
#include "settings.h"
#include "track_list.h"

struct ConvertOptions {
    std::vector<ConverterSettings> chain;
    std::vector<size_t> tracks;  // 0-based; empty: every track
    FitOptions fit;
    std::vector<std::string> pluginDirectories;
    bool keepLists = false;     // fill TrackSummary::before and after (for a picture)
    bool countChanges = true;   // fill the note counts of the summaries (a walk over both lists)
    bool wholeTracks = false;   // one list per track, not one per channel
    std::optional<uint16_t> channels;  // the scope of every converter without one of its own (--channels)
    int64_t maxGrowth = 64;  // the converted lists may hold this many times the records read, plus a million
};

// What changed in one track.
struct TrackSummary {
    size_t track = 0;  // 0-based
    bool converted = false;
    bool rewritten = false;  // written from its list (else copied as read)
    size_t notes = 0;        // notes after the conversion
    size_t moved = 0, changed = 0, added = 0, removed = 0;
    long eventsAdded = 0;    // other records, after minus before
    size_t silentNotes = 0, clampedLengths = 0;
    size_t keptAside = 0;       // notes and tempos a record cannot hold, written back as read
    size_t repeatsRemoved = 0;  // notes the quantizer removed as repeats
    uint16_t channels = 0;      // the channels converted (bit c: channel c + 1)
    int retries = 0;
    std::vector<Event> before, after;  // the list as read and as converted, with ConvertOptions::keepLists
};

enum class ConvertFailure { none, usage, data };

struct ConvertReport {
    ConvertFailure failure = ConvertFailure::none;
    std::string error;
    std::vector<TrackSummary> tracks;
    std::vector<std::string> log;  // detail for -v
};

// Converts `file` in place; on failure `file` may be half changed and must
// not be written.
ConvertReport convertFile(MidiFile& file, const ConvertOptions& options);

