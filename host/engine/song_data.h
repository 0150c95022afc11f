// What a Song holds, for the layers that work on the file itself.
#pragma once

#include <string>
#include <vector>

#include "midi/midi_file.h"
#include "settings/settings.h"
#include "zorp/engine.h"

struct zorp::Song::Data {
    MidiFile file;  // the tracks that are as read left in their bytes
    std::vector<std::string> repairs;
    std::string name;  // how messages name the file: its path, "<stdin>", or empty
};

namespace zorp {

// The song's file, repairs and name, for the engine and the layers that
// work on the file itself (the faces use the API's calls instead).
Song::Data& songData(Song& song);
const Song::Data& songData(const Song& song);

}  // namespace zorp

// What a picture of a conversion draws from.
struct zorp::Conversion {
    MidiFile converted;  // every track's events decoded
    std::vector<ConverterSettings> chain;
};
