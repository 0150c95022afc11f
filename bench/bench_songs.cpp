/*
 * Builds MIDI files in memory for the benchmarks at 96 ticks per quarter, so 384 ticks per bar.
 * Each voice track is sorted stably by tick and closed by an end-of-track at the song's last bar
 * line. writeMidi then serialises the file, and any error it returns is thrown as a runtime_error.
 * makeSong can fold every track into one format-0 track, and makeDenseSong splits each voice into
 * a note track and a controller track.
 */
#include "bench_songs.h"

#include <algorithm>
#include <stdexcept>

MidiEvent channelEvent(uint64_t tick, uint8_t status, std::vector<uint8_t> data)
{
    return MidiEvent{tick, status, 0, std::move(data)};
}

MidiEvent metaEvent(uint64_t tick, uint8_t type, std::vector<uint8_t> data)
{
    return MidiEvent{tick, 0xFF, type, std::move(data)};
}

std::vector<uint8_t> makeSong(int tracks, int bars, bool merged, int variant)
{
    MidiFile file;
    file.format = merged ? 0 : 1;
    file.division = 96;
    auto addTrack = [&](std::vector<MidiEvent> events) { file.chunks.push_back(trackChunk(std::move(events))); };
    uint64_t end = uint64_t(bars) * 384;
    addTrack({metaEvent(0, META_TIME_SIGNATURE, {4, 2, 24, 8}), metaEvent(0, META_TEMPO, {0x07, 0xA1, 0x20}),
              metaEvent(end, META_END_OF_TRACK, {})});
    for (int t = 0; t < tracks; ++t) {
        std::vector<MidiEvent> events;
        // Channels repeat after 16 voices: the seventeenth shares channel 0 with the first.
        uint8_t channel = uint8_t(t % 16);
        for (int bar = 0; bar < bars; ++bar) {
            for (int step = 0; step < 8; ++step) {
                // Steps lie 48 ticks apart, pushed 0..4 ticks late. Bar 0, step 1, voice 0,
                // variant 0 gives tick 49 and key 48 + 3 = 51. Keys stay in 48..83.
                uint64_t tick = uint64_t(bar) * 384 + uint64_t(step) * 48 + uint64_t((bar + step + t + variant) % 5);
                uint8_t key = uint8_t(48 + (bar * 7 + step * 3 + t * 5 + variant) % 36);
                events.push_back(channelEvent(tick, uint8_t(0xB0 | channel), {7, uint8_t(60 + (step * 9 + bar) % 60)}));
                events.push_back(channelEvent(tick, uint8_t(0x90 | channel), {key, uint8_t(60 + step * 8)}));
                // The latest note-off falls at bar start + 7 * 48 + 4 + 40 = 380, before the bar's
                // end at 384, so the end-of-track comes last.
                events.push_back(channelEvent(tick + 40, uint8_t(0x80 | channel), {key, 64}));
                if (step % 4 == 0)
                    events.push_back(channelEvent(tick + 20, uint8_t(0xE0 | channel), {0, uint8_t(64 + step)}));
            }
        }
        // Stable, so at one tick the volume controller stays ahead of its note-on.
        std::stable_sort(events.begin(), events.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
        events.push_back(metaEvent(end, META_END_OF_TRACK, {}));
        addTrack(std::move(events));
    }
    if (merged) {
        std::vector<MidiEvent> all;
        for (MidiChunk& chunk : file.chunks) {
            std::vector<MidiEvent>& events = chunk.track.events;
            // The last event of each chunk is its end-of-track, dropped here so that a single one
            // is appended after the sort. The stable sort keeps the tempo track's events ahead of
            // the voices' at equal ticks.
            all.insert(all.end(), events.begin(), events.end() - 1);  // all but the end of track
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
        all.push_back(metaEvent(end, META_END_OF_TRACK, {}));
        file.chunks.resize(1);
        file.chunks[0].track.events = std::move(all);
    }
    std::vector<uint8_t> bytes;
    if (auto error = writeMidi(file, bytes)) throw std::runtime_error(*error);
    return bytes;
}

std::vector<uint8_t> makeDenseSong(int voices, int bars)
{
    MidiFile file;
    file.format = 1;
    file.division = 96;
    uint64_t end = uint64_t(bars) * 384;
    file.chunks.push_back(trackChunk({metaEvent(0, META_TIME_SIGNATURE, {4, 2, 24, 8}),
                                      metaEvent(0, META_TEMPO, {0x07, 0xA1, 0x20}),
                                      metaEvent(end, META_END_OF_TRACK, {})}));
    for (int v = 0; v < voices; ++v) {
        uint8_t channel = uint8_t(v % 16);
        std::vector<MidiEvent> notes, controls;
        for (int bar = 0; bar < bars; ++bar) {
            uint64_t start = uint64_t(bar) * 384;
            // Eighth notes a little off the grid, ended by a note-on of velocity 0.
            for (int step = 0; step < 8; ++step) {
                uint64_t tick = start + uint64_t(step) * 48 + uint64_t((bar + step + v) % 5);
                uint8_t key = uint8_t(48 + (bar * 7 + step * 3 + v * 5) % 36);
                notes.push_back(channelEvent(tick, uint8_t(0x90 | channel), {key, uint8_t(60 + step * 8)}));
                notes.push_back(channelEvent(tick + 40, uint8_t(0x90 | channel), {key, 0}));
            }
            // An expression swell every 4 ticks over the first half, aftertouch every 16 over the second.
            for (int i = 0; i < 48; ++i)
                controls.push_back(channelEvent(start + uint64_t(i) * 4, uint8_t(0xB0 | channel),
                                                {11, uint8_t(40 + (i * 3 + bar + v) % 80)}));
            // Channel pressure starts at 192, where the 48 expression values 4 ticks apart end,
            // and its last value lies at 192 + 11 * 16 = 368.
            for (int i = 0; i < 12; ++i)
                controls.push_back(channelEvent(start + 192 + uint64_t(i) * 16, uint8_t(0xD0 | channel),
                                                {uint8_t((i * 11 + bar) % 128)}));
        }
        // A voice's note track goes in before its controller track; each vector is moved out only
        // after its sort and end-of-track.
        for (std::vector<MidiEvent>* events : {&notes, &controls}) {
            std::stable_sort(events->begin(), events->end(),
                             [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
            events->push_back(metaEvent(end, META_END_OF_TRACK, {}));
            file.chunks.push_back(trackChunk(std::move(*events)));
        }
    }
    std::vector<uint8_t> bytes;
    if (auto error = writeMidi(file, bytes)) throw std::runtime_error(*error);
    return bytes;
}
