#include "render_handler.h"

#include "command_line.h"
#include "soundfont.h"
#include "song_render.h"

ApiResponse renderForPage(const std::vector<uint8_t>& bytes, const std::string& name)
{
    if (!defaultSoundFont())
        return errorResponse(503, "no General-MIDI SoundFont is installed (Debian: fluid-soundfont-gm)", "nosoundfont");
    std::string shown = uploadName(name);
    MidiFile file;
    ReadResult read = readMidi(bytes, file, false);
    if (!read.ok) return errorResponse(400, shown + ": " + read.error, "data");
    RenderOptions options;
    options.format = AudioFormat::flac;
    std::vector<uint8_t> audio;
    if (auto error = renderSong(file, options, audio)) return errorResponse(400, shown + ": " + *error, "data");
    return {200, "audio/flac", std::string(audio.begin(), audio.end())};
}

ApiResponse soundFontListing()
{
    auto found = defaultSoundFont();
    return jsonResponse({{"soundFont", found ? nlohmann::json(*found) : nlohmann::json(nullptr)}});
}
