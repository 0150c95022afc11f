// The lines the tool prints about a song: its repairs, and per track after
// a conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zorp/engine.h"

// One track's summary in a musician's words; how the host got there only
// with `verbose`. `chainChannels` names the chain's channels for a track
// with notes on none of them.
std::string summaryLine(const zorp::TrackReport& s, uint16_t chainChannels, bool verbose);

// What was repaired in the song `shown`, a line each: the first twenty, then
// how many more (a file mended in many places: the first lines say enough).
std::vector<std::string> repairLines(const std::vector<std::string>& repairs, const std::string& shown);
