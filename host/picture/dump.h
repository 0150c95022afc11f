// Prints a file's tracks as the converters see them, one record a line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "midi_file.h"

// Returns an error (for a track that cannot become a list) or "".
std::string dumpFile(const MidiFile& file, const std::vector<size_t>& tracks, std::ostream& out);
