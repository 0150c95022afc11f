// A song as the page lists it: its tracks with name, channels, note count
// and meter, what was repaired while reading it, and its notes to play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api_response.h"

// {"name", "format", "division", "smpte", "repairs": [...], "tracks":
// [{"track" (from 1), "name", "channels", "notes", "meter"}], "play":
// {"notes": [[start, length, channel, key, velocity], ...], "bars": [...],
// "end", "notesLeftOut"}}; a file the engine cannot read: 400 with its
// message, naming the file as the tool does.
ApiResponse listSong(const std::vector<uint8_t>& bytes, const std::string& name);
