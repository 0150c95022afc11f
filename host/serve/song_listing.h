// A song as the page lists it: its tracks with name, channels, note count
// and meter, what was repaired while reading it, and its notes to play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve/api_response.h"

// {"name", "format", "division", "smpte", "repairs": [...], "tracks":
// [{"track" (from 1), "name", "channels", "notes", "meter"}], "play":
// {"notes": [[start, length, channel, key, velocity], ...], "bars": [...],
// "end", "notesLeftOut"}}; a file the engine cannot read: 400 with its
// message, naming the file as the tool does.
// Each track also lists "instruments" (the General MIDI names of its
// program changes), "drums" (it plays on channel 10) and "bars" (bars up to
// its last event). With `strict` a damaged file is refused, not repaired.
ApiResponse listSong(const std::vector<uint8_t>& bytes, const std::string& name, bool strict = false);
