/*
 * Opens a song named on the command line and notes the repairs its reading made.
 */
#include "cli/input_file.h"

#include <algorithm>

#include "picture/summary_text.h"

int openInput(const std::string& path, bool strict, uint64_t maxInput, zorp::Song& song, const Diagnostics& diag)
{
    // On failure the engine's message becomes an EXIT_DATA error, and no repairs are noted.
    if (zorp::Error e = zorp::openSongFile(path, song, {strict, maxInput})) return diag.dataError(e.message);
    for (const std::string& line : repairLines(song.repairs(), inputShown(path))) diag.note(line);
    return 0;
}
