// The instrument a track's program change chooses, as the song's model names it.
#include "lists/general_midi.h"
#include "zorp/song_model.h"

const char* zorp::instrumentName(int program, int channel)
{
    if (channel == GM_DRUM_CHANNEL) return "Drums";
    return programName(program);
}
