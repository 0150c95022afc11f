#include "song_render.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fluidsynth.h>

#include "audio_encoder.h"
#include "soundfont.h"
#include "song_clock.h"

namespace {

constexpr size_t BLOCK_FRAMES = 1024;
// After the last event the audio runs on until it is silent, at most this long.
constexpr double MAX_TAIL_SECONDS = 2.0;
constexpr float SILENCE = 1.0f / 32768;

// One event the synthesizer receives, at its sample.
struct TimedEvent {
    uint64_t frame;
    const MidiEvent* event;
};

struct SynthDeleter {
    void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
    void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};

// The channel and system-exclusive events of every track, in time order
// (at one tick, tracks in file order, each track's events as written).
std::vector<TimedEvent> timedEvents(const MidiFile& file, const SongClock& clock, int sampleRate)
{
    std::vector<TimedEvent> events;
    for (size_t t = 0; t < file.trackCount(); ++t)
        for (const MidiEvent& e : file.track(t).events)
            if (e.status < 0xF0 || e.status == 0xF0)
                events.push_back({uint64_t(std::llround(clock.seconds(e.tick) * sampleRate)), &e});
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    return events;
}

void play(fluid_synth_t* synth, const MidiEvent& e)
{
    int channel = e.status & 0x0F;
    auto data = [&](size_t i) { return i < e.data.size() ? int(e.data[i] & 0x7F) : 0; };
    switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data(0)); break;
    case 0x90:
        if (data(1) == 0) fluid_synth_noteoff(synth, channel, data(0));
        else fluid_synth_noteon(synth, channel, data(0), data(1));
        break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data(0), data(1)); break;
    case 0xB0: fluid_synth_cc(synth, channel, data(0), data(1)); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data(0)); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data(0)); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, data(0) | data(1) << 7); break;
    case 0xF0: {
        // The payload without its closing F7, as the synthesizer takes it.
        std::vector<char> bytes(e.data.begin(), e.data.end());
        if (!bytes.empty() && uint8_t(bytes.back()) == 0xF7) bytes.pop_back();
        if (!bytes.empty()) fluid_synth_sysex(synth, bytes.data(), int(bytes.size()), nullptr, nullptr, nullptr, 0);
        break;
    }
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

std::optional<AudioFormat> audioFormatOf(const std::string& path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.ends_with(".wav")) return AudioFormat::wav;
    if (lower.ends_with(".flac")) return AudioFormat::flac;
    return std::nullopt;
}

double songSeconds(const MidiFile& file)
{
    uint64_t end = 0;
    for (size_t t = 0; t < file.trackCount(); ++t)
        if (!file.track(t).events.empty()) end = std::max(end, file.track(t).events.back().tick);
    return SongClock(file).seconds(end);
}

std::string minutesText(double seconds)
{
    long whole = std::lround(std::max(seconds, 0.0));
    std::string s = std::to_string(whole % 60);
    return std::to_string(whole / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

std::optional<std::string> renderSong(const MidiFile& file, const RenderOptions& options, std::vector<uint8_t>& audio)
{
    double length = songSeconds(file);
    if (length > options.maxSeconds)
        return "the song lasts " + minutesText(length) + ", longer than the " + minutesText(options.maxSeconds) +
               " a render takes";
    std::string soundFont;
    if (auto error = pickSoundFont(options.soundFont, soundFont)) return error;
    std::unique_ptr<fluid_settings_t, SynthDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    if (auto error = makeSynth(soundFont, options.sampleRate, settings, synth)) return error;

    SongClock clock(file);
    std::vector<TimedEvent> events = timedEvents(file, clock, options.sampleRate);
    uint64_t songFrames = uint64_t(std::llround(length * options.sampleRate));
    uint64_t lastFrame = songFrames + uint64_t(MAX_TAIL_SECONDS * options.sampleRate);
    AudioEncoder encoder(options.format, options.sampleRate, 2, audio);
    if (auto error = encoder.error()) return error;
    std::vector<float> block(BLOCK_FRAMES * 2);
    size_t next = 0;
    for (uint64_t frame = 0; frame < lastFrame;) {
        while (next < events.size() && events[next].frame <= frame) play(synth.get(), *events[next++].event);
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
