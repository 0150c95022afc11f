// A song rendered to audio through FluidSynth and a General-MIDI
// SoundFont: offline, event by event at the sample its time falls on
// through the song's tempo map, never in real time or through an audio
// device. Program changes choose the instruments and channel 10 plays the
// drums, as on any General-MIDI player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/audio_format.h"
#include "zorp/song_model.h"

struct RenderOptions {
    std::string soundFont;  // a .sf2 path; empty: the best one installed
    AudioFormat format = AudioFormat::wav;
    int sampleRate = 44100;
    // The longest song rendered: 20 minutes, longer than nearly every piece
    // and still a few hundred megabytes of audio at most.
    double maxSeconds = 20 * 60;
};

// Renders `song` (its notes, controls and programs; system-exclusive
// messages are not played) into `audio`, 16-bit stereo: the
// song, then up to two seconds while the last notes die away. Fails with a
// message on a SoundFont that cannot be loaded, a song longer than the
// longest rendered, or audio that cannot be encoded.
std::optional<std::string> renderSong(const zorp::SongModel& song, const RenderOptions& options,
                                      std::vector<uint8_t>& audio);
