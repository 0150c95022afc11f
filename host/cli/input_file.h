// Reading a MIDI file named on the command line, with its repairs listed.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "input_bytes.h"
#include "midi_file.h"
#include "zorp/engine.h"

// Opens the MIDI file `path` ("-": standard input) into `song` and notes
// its repairs. Returns 0, or EXIT_DATA after reporting why the file cannot
// be read.
int openInput(const std::string& path, bool strict, uint64_t maxInput, zorp::Song& song, const Diagnostics& diag);

// The same, into `file` with every track's events decoded, for the commands
// that show a file as it is.
int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag);
