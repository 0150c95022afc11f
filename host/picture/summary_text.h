// The line the tool prints per track after a conversion.
#pragma once

#include <cstdint>
#include <string>

#include "zorp/engine.h"

// One track's summary in a musician's words; how the host got there only
// with `verbose`. `chainChannels` names the chain's channels for a track
// with notes on none of them.
std::string summaryLine(const zorp::TrackReport& s, uint16_t chainChannels, bool verbose);
