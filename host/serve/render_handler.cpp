/*
 * Renders an uploaded song for the page: it checks for a SoundFont, opens and describes the song,
 * then renders the model as FLAC. It also reports which SoundFont is in use.
 */
#include "serve/render_handler.h"

#include "serve/command_line.h"
#include "render/soundfont.h"
#include "render/song_render.h"

ApiResponse renderForPage(const std::vector<uint8_t>& bytes, const std::string& name)
{
    // Checked before the upload is parsed, so with no SoundFont installed the song is never
    // opened.
    if (!defaultSoundFont())
        return errorResponse(503, "no General-MIDI SoundFont is installed (Debian: fluid-soundfont-gm)", "nosoundfont");
    std::string shown = uploadName(name);
    zorp::Song song;
    zorp::SongModel model;
    zorp::Error e = zorp::openSong(bytes, song);
    if (!e) e = zorp::describeSong(song, model);
    // Either step's error keeps its kind and gains the file's name, such as "song.mid: …".
    if (e) return engineError({e.kind, shown + ": " + e.message});
    RenderOptions options;
    options.format = AudioFormat::flac;
    std::vector<uint8_t> audio;
    if (auto error = renderSong(model, options, audio)) return errorResponse(400, shown + ": " + *error, "data");
    return {200, "audio/flac", std::string(audio.begin(), audio.end())};
}

ApiResponse soundFontListing()
{
    auto found = defaultSoundFont();
    return jsonResponse({{"soundFont", found ? nlohmann::json(*found) : nlohmann::json(nullptr)}});
}
