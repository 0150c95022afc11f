// What a Song holds, for the layers that work on the file itself.
#pragma once

#include <string>
#include <vector>

#include "midi_file.h"
#include "settings.h"
#include "zorp/engine.h"

struct zorp::Song::Data {
    MidiFile file;  // the tracks that are as read left in their bytes
    std::vector<std::string> repairs;
    std::string name;  // how messages name the file: its path, "<stdin>", or empty
};

// What a picture of a conversion draws from.
struct zorp::Conversion {
    MidiFile converted;  // every track's events decoded
    std::vector<ConverterSettings> chain;
};

namespace zorp {

// Converts as convert() does, but leaves the bytes unmade: the converted
// file stays in the result's detail (its events read back only with
// Request::keepLists), and `pieces` say how to write it without copying
// it into one buffer first.
Result convertToPieces(Song song, const Request& request, MidiPieces& pieces);

}  // namespace zorp
