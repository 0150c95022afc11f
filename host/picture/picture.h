// What a picture of a file shows: which tracks, their lists, the title
// naming the file, tracks and converters, the controllers followed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "midi/midi_file.h"
#include "picture/piano_roll.h"
#include "settings/settings.h"

// A converter with the settings that differ from its defaults, as
// changedSettings finds them: "quantizer startGrid=7 lengthGrid=9 channels=10".
std::string describeConverter(const ConverterSettings& s);

// The chain as a title line: "quantizer startGrid=7 → smoother".
std::string describeChain(const std::vector<ConverterSettings>& chain);

// The controllers the chain follows, a lane each: the articulator's
// expression controller, modulation (1), the smoother's controller. The
// defaults of those two stand in when they are not in the chain.
std::vector<uint8_t> followedControllers(const std::vector<ConverterSettings>& chain);

// The text of the track's first track-name event, or "".
std::string trackTitle(const MidiTrack& track);

// "track 2 · Flute · 26 notes" and, with `before`, what changed.
std::string trackHeading(const MidiFile& file, size_t track, const std::vector<Event>* before,
                         const std::vector<Event>& after);


// The meter the picture's bars follow: the first one of the track's tempo
// scope, 4/4 without one.
uint32_t pictureMeter(const MidiFile& file, size_t track);

// The roll's layout: the bars, the meter of `track` in `file`, the file's
// ticks per quarter note, the title lines and the controllers `chain`
// follows.
RollOptions rollOptions(const MidiFile& file, size_t track, const BarRange& bars, std::vector<std::string> title,
                        const std::vector<ConverterSettings>& chain);

// Whether a list holds a note (the tracks drawn by default are those that do).
bool holdsNotes(const std::vector<Event>& list);
