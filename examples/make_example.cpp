// Writes examples/example.mid: eight bars in 4/4 at 96 ticks per quarter
// note, played slightly off the beat so that every converter has work.
//   track 1: title, tempo 100, meter 4/4
//   track 2: flute melody (channel 1) with volume jumps
//   track 3: drums (channel 10): kick, snare (the roller's keys), hi-hat
//   track 4: bass (channel 2)
// Usage: zorp_make_example OUT.mid
#include <algorithm>
#include <cstdio>
#include <string>

#include "midi/midi_file.h"

namespace {

constexpr int Q = 96;        // ticks per quarter note
constexpr int BAR = 4 * Q;

// A small fixed generator, so the file is the same on every machine.
uint32_t state = 2024;
int jitter(int range)
{
    state = state * 1103515245u + 12345u;
    return int((state >> 16) % uint32_t(2 * range + 1)) - range;
}

MidiEvent meta(uint64_t tick, uint8_t type, std::vector<uint8_t> data) { return {tick, 0xFF, type, std::move(data)}; }
MidiEvent text(uint64_t tick, uint8_t type, const std::string& s) { return meta(tick, type, {s.begin(), s.end()}); }
MidiEvent channel(uint64_t tick, uint8_t status, std::vector<uint8_t> data)
{
    return {tick, status, 0, std::move(data)};
}

void note(std::vector<MidiEvent>& out, int tick, int length, int ch, int key, int velocity)
{
    tick = std::max(tick, 0);
    out.push_back(channel(uint64_t(tick), uint8_t(0x90 | ch), {uint8_t(key), uint8_t(velocity)}));
    out.push_back(channel(uint64_t(tick + std::max(length, 1)), uint8_t(0x80 | ch), {uint8_t(key), 64}));
}

std::vector<MidiEvent> finish(std::vector<MidiEvent> events, uint64_t end)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    events.push_back(meta(end, META_END_OF_TRACK, {}));
    return events;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.mid\n", argv[0]);
        return 2;
    }
    const uint64_t end = 8 * BAR;
    MidiFile file;
    file.format = 1;
    file.division = Q;

    uint32_t micros = 600000;  // 100 beats per minute
    file.chunks.push_back(
        trackChunk(finish({text(0, 0x03, "zorp example"),
                           meta(0, META_TEMPO, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}),
                           meta(0, META_TIME_SIGNATURE, {4, 2, 24, 8})},
                          end)));

    // Melody: a phrase of eighths and quarters, twice, with gaps between phrases.
    std::vector<MidiEvent> melody{text(0, 0x03, "Flute"), channel(0, 0xC0, {73}), channel(0, 0xB0, {7, 70})};
    const int keys[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 76, 72, 0, 0, 0};
    const int steps[] = {48, 48, 96, 48, 48, 96, 96, 96, 48, 48, 96, 96, 192, 0, 0, 0};
    for (int phrase = 0; phrase < 2; ++phrase) {
        int t = phrase * 4 * BAR;
        for (int i = 0; keys[i]; ++i) {
            note(melody, t + jitter(6), steps[i] - 10 + jitter(8), 0, keys[i], 80 + jitter(15));
            t += steps[i];
        }
    }
    melody.push_back(channel(2 * BAR, 0xB0, {7, 110}));  // sudden louder
    melody.push_back(channel(5 * BAR, 0xB0, {7, 50}));   // sudden softer
    file.chunks.push_back(trackChunk(finish(melody, end)));

    std::vector<MidiEvent> drums{text(0, 0x03, "Drums")};
    for (int bar = 0; bar < 8; ++bar)
        for (int beat = 0; beat < 4; ++beat) {
            int t = bar * BAR + beat * Q;
            if (beat % 2 == 0) note(drums, t + jitter(3), 20, 9, 36, 100 + jitter(10));
            if (beat % 2 == 1) note(drums, t + jitter(4), 20, 9, 38, 90 + jitter(10));
            note(drums, t + jitter(4), 12, 9, 42, 60 + jitter(10));
            note(drums, t + Q / 2 + jitter(5), 12, 9, 42, 45 + jitter(10));
        }
    file.chunks.push_back(trackChunk(finish(drums, end)));

    std::vector<MidiEvent> bass{text(0, 0x03, "Bass"), channel(0, 0xC1, {33})};
    const int roots[] = {48, 45, 41, 43, 48, 45, 41, 43};
    for (int bar = 0; bar < 8; ++bar) {
        note(bass, bar * BAR + jitter(5), 2 * Q - 20 + jitter(10), 1, roots[bar], 90 + jitter(10));
        note(bass, bar * BAR + 2 * Q + jitter(5), Q + jitter(10), 1, roots[bar] + 7, 80 + jitter(10));
        note(bass, bar * BAR + 3 * Q + jitter(5), Q - 30 + jitter(10), 1, roots[bar] + 12, 75 + jitter(10));
    }
    file.chunks.push_back(trackChunk(finish(bass, end)));

    std::vector<uint8_t> bytes;
    if (auto error = writeMidi(file, bytes)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
