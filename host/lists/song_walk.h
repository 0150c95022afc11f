// The song's model (zorp/song_model.h) from a file, in one walk over each
// track, with the tempo map and meter regions the converters read and the
// notes paired as they pair them.
#pragma once

#include <optional>
#include <string>

#include "midi/midi_file.h"
#include "zorp/song_model.h"

// Fills `model` (repairs aside) from `file`. Fails only on a track whose
// bytes cannot be decoded again, which a file as read never has.
std::optional<std::string> walkSong(const MidiFile& file, zorp::SongModel& model);
