#include "render/song_render.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fluidsynth.h>

#include "render/audio_encoder.h"
#include "render/soundfont.h"

namespace {

constexpr size_t BLOCK_FRAMES = 1024;
// After the last event the audio runs on until it is silent, at most this long.
constexpr double MAX_TAIL_SECONDS = 2.0;
constexpr float SILENCE = 1.0f / 32768;

struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};

// What the synthesizer receives at one sample. At one sample note-offs go
// first (a note struck again is ended before it sounds anew), then
// controls and programs (in the order read, so a note's instrument is set
// before it sounds), then note-ons.
struct TimedEvent {
    uint64_t frame = 0;
    int rank = 0;  // 0 note-off, 1 control, 2 note-on, 3 the note-off of a note begun at the same sample
    const zorp::SongNote* note = nullptr;
    const zorp::SongControl* control = nullptr;
};

uint64_t frameOf(double seconds, int sampleRate) { return uint64_t(std::llround(std::max(seconds, 0.0) * sampleRate)); }

std::vector<TimedEvent> timedEvents(const zorp::SongModel& song, int sampleRate)
{
    std::vector<TimedEvent> events;
    events.reserve(song.notes.size() * 2 + song.controls.size());
    for (const zorp::SongControl& c : song.controls) events.push_back({frameOf(c.seconds, sampleRate), 1, nullptr, &c});
    for (const zorp::SongNote& n : song.notes) {
        uint64_t start = frameOf(n.startSeconds, sampleRate), end = frameOf(n.endSeconds, sampleRate);
        events.push_back({start, 2, &n, nullptr});
        events.push_back({end, end == start ? 3 : 0, &n, nullptr});  // a note too short to hear ends after it starts
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.rank < b.rank;
    });
    return events;
}

void play(fluid_synth_t* synth, const TimedEvent& e)
{
    if (e.note) {
        if (e.rank == 2) fluid_synth_noteon(synth, e.note->channel, e.note->key, e.note->velocity);
        else fluid_synth_noteoff(synth, e.note->channel, e.note->key);
        return;
    }
    const zorp::SongControl& c = *e.control;
    switch (c.kind) {
    case zorp::ControlKind::controller: fluid_synth_cc(synth, c.channel, c.number, c.value); break;
    case zorp::ControlKind::pitchBend: fluid_synth_pitch_bend(synth, c.channel, c.value + 8192); break;
    case zorp::ControlKind::program: fluid_synth_program_change(synth, c.channel, c.value); break;
    case zorp::ControlKind::channelPressure: fluid_synth_channel_pressure(synth, c.channel, c.value); break;
    case zorp::ControlKind::keyPressure: fluid_synth_key_pressure(synth, c.channel, c.number, c.value); break;
    }
}

// A synthesizer at `sampleRate` with the SoundFont loaded, or a message.
std::optional<std::string> makeSynth(const std::string& soundFont, int sampleRate,
                                     std::unique_ptr<fluid_settings_t, SynthDeleter>& settings,
                                     std::unique_ptr<fluid_synth_t, SynthDeleter>& synth)
{
    // The library's own messages would go to standard error; ours name the file.
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
    settings.reset(new_fluid_settings());
    if (!settings) return "the synthesizer cannot be started (out of memory)";
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
    // The default of 0.2 leaves a solo instrument near -20 dB; 0.4 still leaves room for a full band.
    fluid_settings_setnum(settings.get(), "synth.gain", 0.4);
    synth.reset(new_fluid_synth(settings.get()));
    if (!synth) return "the synthesizer cannot be started";
    if (fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
        return "SoundFont " + soundFont + ": cannot be loaded (damaged, or not a SoundFont)";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> renderSong(const zorp::SongModel& song, const RenderOptions& options,
                                      std::vector<uint8_t>& audio)
{
    double length = song.lengthSeconds;
    if (length > options.maxSeconds)
        return "the song lasts " + minutesText(length) + ", longer than the " + minutesText(options.maxSeconds) +
               " a render takes";
    std::string soundFont;
    if (auto error = pickSoundFont(options.soundFont, soundFont)) return error;
    std::unique_ptr<fluid_settings_t, SynthDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    if (auto error = makeSynth(soundFont, options.sampleRate, settings, synth)) return error;

    std::vector<TimedEvent> events = timedEvents(song, options.sampleRate);
    uint64_t songFrames = uint64_t(std::llround(length * options.sampleRate));
    uint64_t lastFrame = songFrames + uint64_t(MAX_TAIL_SECONDS * options.sampleRate);
    AudioEncoder encoder(options.format, options.sampleRate, 2, audio);
    if (auto error = encoder.error()) return error;
    std::vector<float> block(BLOCK_FRAMES * 2);
    size_t next = 0;
    for (uint64_t frame = 0; frame < lastFrame;) {
        while (next < events.size() && events[next].frame <= frame) play(synth.get(), events[next++]);
        // Up to the next event, so each sounds at its own sample.
        uint64_t until = std::min<uint64_t>(frame + BLOCK_FRAMES, lastFrame);
        if (next < events.size()) until = std::min(until, events[next].frame);
        size_t frames = size_t(until - frame);
        fluid_synth_write_float(synth.get(), int(frames), block.data(), 0, 2, block.data(), 1, 2);
        if (auto error = encoder.write(block.data(), frames)) return error;
        frame = until;
        bool silent = std::all_of(block.begin(), block.begin() + ptrdiff_t(frames * 2),
                                  [](float x) { return std::fabs(x) < SILENCE; });
        if (frame >= songFrames && next == events.size() && silent) break;
    }
    return encoder.finish();
}
