/*
 * Turns a song into WAV or FLAC audio through the faces module, for 'zorp render' and for MIDI
 * bytes already held in memory. runRender checks the two names, reads and describes the file,
 * renders it into memory and only then writes it with writeOutput. renderMidiBytes parses
 * in-memory bytes and shares the same rendering step. Failures blamed on the SoundFont return a
 * usage status; other failures return a data status.
 */
#include "cli/render_command.h"

#include "cli/faces_loader.h"
#include "cli/input_file.h"
#include "zorp/output_file.h"
#include "render/soundfont.h"

namespace {

// The format comes from the extension of `path`, so `path` must already have passed
// checkAudioOutput.
int renderFile(const zorp::SongModel& song, const std::string& shown, const std::string& path,
               const std::string& soundFont, std::vector<uint8_t>& audio, const Diagnostics& diag)
{
    RenderOptions options;
    options.soundFont = soundFont;
    options.format = *audioFormatOf(path);
    std::string loadError;
    // The module loads once per process, so a failed load returns the same error on every later
    // call.
    const FacesModule* faces = facesModule(loadError);
    if (!faces) return diag.dataError(loadError + "; nothing written");
    if (auto error = faces->renderSong(song, options, audio)) {
        // Messages beginning "SoundFont" or "no General-MIDI" concern the chosen SoundFont, which
        // makes them usage errors; other messages are prefixed with the input's name.
        bool aboutSoundFont = error->starts_with("SoundFont") || error->starts_with("no General-MIDI");
        return aboutSoundFont ? diag.usageError(*error + "; nothing written")
                              : diag.dataError(shown + ": " + *error + "; nothing written");
    }
    return 0;
}

}  // namespace

std::string renderHelp()
{
    std::string places;
    // Each place goes on its own line, indented under the sentence that introduces the list.
    for (const std::string& p : installedSoundFontPlaces()) places += "\n  " + p;
    // Default-constructed options supply the sample rate and length limit printed here, so the
    // help text follows the defaults.
    RenderOptions defaults;
    return "The song is played offline, event by event at its exact time through the\n"
           "song's tempo map, with General-MIDI instruments: program changes choose them\n"
           "and channel 10 plays the drums. Without --soundfont the first of these\n"
           "SoundFonts found is used (Debian packages fluid-soundfont-gm and\n"
           "timgm6mb-soundfont):" +
           places + "\nThe audio is 16-bit stereo at " + std::to_string(defaults.sampleRate) +
           " Hz, WAV or FLAC as OUT's name\nends: the song, then up to two seconds while its last notes die away. "
           "Songs\nlonger than " +
           minutesText(defaults.maxSeconds) +
           " (minutes:seconds) are refused; the file is read with the same limits as 'zorp convert'.";
}

int checkAudioOutput(const std::string& path, const std::string& option, const Diagnostics& diag)
{
    if (!audioFormatOf(path))
        return diag.usageError(option + " '" + path + "': name the audio file .wav or .flac, which chooses its format");
    return 0;
}

int renderMidiBytes(const std::vector<uint8_t>& midi, const std::string& shown, const std::string& path,
                    const std::string& soundFont, std::vector<uint8_t>& audio, const Diagnostics& diag)
{
    zorp::Song song;
    zorp::SongModel model;
    zorp::Error e = zorp::openSong(midi, song);
    // describeSong runs only after a successful parse, and either error is reported once, with the
    // input's name.
    if (!e) e = zorp::describeSong(song, model);
    if (e) return diag.dataError(shown + ": " + e.message + "; nothing written");
    return renderFile(model, shown, path, soundFont, audio, diag);
}

int runRender(const RenderArgs& r, const Diagnostics& diag)
{
    if (r.files.size() != 2)
        return diag.usageError("give IN OUT.wav (or OUT.flac): the MIDI file and the audio file to write");
    const std::string &input = r.files[0], &output = r.files[1];
    if (int status = checkAudioOutput(output, "the output", diag)) return status;
    // This is checked before the input is opened, so a name clash fails without reading anything.
    if (zorp::outputReplacesInput(input, output))
        return diag.usageError("the audio " + output + " would replace the input; give it another name");
    zorp::Song song;
    if (int status = openInput(input, r.strict, zorp::DEFAULT_MAX_INPUT, song, diag)) return status;
    zorp::SongModel model;
    if (zorp::Error e = zorp::describeSong(song, model)) return diag.dataError(e.message);
    std::vector<uint8_t> audio;
    // The whole audio is built in memory first, so a failed render leaves nothing written.
    if (int status = renderFile(model, inputShown(input), output, r.soundFont, audio, diag)) return status;
    std::string error;
    if (!zorp::writeOutput(output, audio, error)) return diag.dataError(error + "; nothing written");
    diag.note("rendered " + minutesText(model.lengthSeconds) + " to " + zorp::outputShown(output));
    return 0;
}
