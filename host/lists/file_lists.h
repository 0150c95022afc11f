// Every track of a file as the converters see it, for showing a file as it
// is: one list per track with all its channels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "midi/midi_file.h"

// Every track's list as the converters would take it, without converting.
// Meter changes pass; notes too long and tempos too fast for a record are
// clamped, not refused.
std::optional<std::string> readTrackLists(const MidiFile& file, std::vector<std::vector<Event>>& lists);
