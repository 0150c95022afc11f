// Reading a MIDI file named on the command line, with its repairs listed.
#pragma once

#include <cstdint>
#include <string>

#include "cli/diagnostics.h"
#include "zorp/engine.h"

// Opens the MIDI file `path` ("-": standard input) into `song` and notes
// its repairs. Returns 0, or EXIT_DATA after reporting why the file cannot
// be read.
int openInput(const std::string& path, bool strict, uint64_t maxInput, zorp::Song& song, const Diagnostics& diag);

