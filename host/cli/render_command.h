// zorp render: a song as audio, played with General-MIDI instruments
// through FluidSynth and a SoundFont; also 'zorp convert --render'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "render/song_render.h"

struct RenderArgs {
    std::vector<std::string> files;  // IN OUT.wav|.flac
    std::string soundFont;           // --soundfont
    bool strict = false;
};

// The footer of the render help: the SoundFonts looked for and the limits.
std::string renderHelp();

// zorp render IN OUT: returns 0, or EXIT_USAGE or EXIT_DATA after
// reporting why nothing was written.
int runRender(const RenderArgs& r, const Diagnostics& diag);

// Checks that `path` names a .wav or .flac output. Returns 0, or
// EXIT_USAGE after saying what is wrong (`option` names the argument).
int checkAudioOutput(const std::string& path, const std::string& option, const Diagnostics& diag);

// Renders the MIDI file held in `midi` (`shown` in messages) into
// `audio`, in the format `path` names. Returns 0, or EXIT_DATA or
// EXIT_USAGE after reporting what is wrong.
int renderMidiBytes(const std::vector<uint8_t>& midi, const std::string& shown, const std::string& path,
                    const std::string& soundFont, std::vector<uint8_t>& audio, const Diagnostics& diag);
