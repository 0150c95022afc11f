// Reading a MIDI file named on the command line, with its repairs listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "input_bytes.h"
#include "midi_file.h"

// Reads the MIDI file `path` into `file` and notes its repairs. Returns 0,
// or EXIT_DATA after reporting why the file cannot be read.
int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag,
             TrackEvents events = TrackEvents::decoded, uint64_t maxInput = DEFAULT_MAX_INPUT);
