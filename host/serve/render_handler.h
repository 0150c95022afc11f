// The song as the page hears it: rendered with General-MIDI instruments
// through the installed SoundFont, as 'zorp render' does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve/api_response.h"

// The song in `bytes` as FLAC audio (audio/flac); a file that cannot be
// read or rendered: 400 with its message, naming the file; no SoundFont
// installed: 503 of kind "nosoundfont", and the page plays its own sounds.
ApiResponse renderForPage(const std::vector<uint8_t>& bytes, const std::string& name);

// {"soundFont": the path used, or null when none is installed}.
ApiResponse soundFontListing();
