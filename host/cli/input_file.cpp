#include "input_file.h"

#include <algorithm>

#include "song_data.h"
#include "summary_text.h"

int openInput(const std::string& path, bool strict, uint64_t maxInput, zorp::Song& song, const Diagnostics& diag)
{
    if (zorp::Error e = zorp::openSongFile(path, song, {strict, maxInput})) return diag.dataError(e.message);
    for (const std::string& line : repairLines(song.repairs(), inputShown(path))) diag.note(line);
    return 0;
}

int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag)
{
    zorp::Song song;
    if (int status = openInput(path, strict, DEFAULT_MAX_INPUT, song, diag)) return status;
    file = std::move(song.data().file);
    if (auto error = readEventsBack(file)) return diag.dataError(inputShown(path) + ": " + *error);
    return 0;
}
