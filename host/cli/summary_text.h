// The line the tool prints per track after a conversion.
#pragma once

#include <cstdint>
#include <string>

#include "convert_file.h"

// The channels some converter of the chain converts (bit c: channel c + 1).
uint16_t chainChannels(const ConvertOptions& options);

// One track's summary in a musician's words; how the host got there only
// with `verbose`. `chainChannels` names the chain's channels for a track
// with notes on none of them.
std::string summaryLine(const TrackSummary& s, uint16_t chainChannels, bool verbose);
