#include "input_file.h"

#include <algorithm>

#include "song_data.h"

int openInput(const std::string& path, bool strict, uint64_t maxInput, zorp::Song& song, const Diagnostics& diag)
{
    if (zorp::Error e = zorp::openSongFile(path, song, {strict, maxInput})) return diag.dataError(e.message);
    // A file mended in many places: the first lines say enough.
    constexpr size_t SHOWN_REPAIRS = 20;
    const std::vector<std::string>& repairs = song.repairs();
    std::string shown = inputShown(path);
    for (size_t i = 0; i < std::min(repairs.size(), SHOWN_REPAIRS); ++i)
        diag.note(shown + ": repaired: " + repairs[i]);
    if (repairs.size() > SHOWN_REPAIRS)
        diag.note(shown + ": " + std::to_string(repairs.size() - SHOWN_REPAIRS) + " more repairs");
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
