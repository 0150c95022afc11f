// What a song holds, looked into without converting it: its tracks, the
// exact tempo map, meters, keys, bar lines, notes and controls, each time
// in ticks and in seconds (and notes in quarter notes). Filled by
// zorp::describeSong (zorp/engine.h) in one walk over the song.
//
// Counting: tracks from 0 in file order, channels from 0 (channel 10 is 9).
// Seconds are exact: ticks times microseconds per quarter note are summed
// as integers and divided once, so a time is off by less than a
// microsecond from the true value whatever the song's length.
//
// Tempo scope: in formats 0 and 1 every track's tempo events make one map
// for the whole song; in format 2 each track has its own map, and its
// times are read through it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorp {

// A tempo event: from `tick` on, a quarter note lasts microsPerQuarter.
// Before the first one 500000 (120 beats per minute) holds.
struct SongTempo {
    uint64_t tick = 0;
    uint32_t microsPerQuarter = 500000;
    double seconds = 0;  // when it takes effect
    size_t track = 0;    // the track it was read from
};

// A time signature event as written: 6/8 is numerator 6, denominator 8.
struct SongMeter {
    uint64_t tick = 0;
    double seconds = 0;
    size_t track = 0;
    uint32_t numerator = 4;
    uint32_t denominator = 4;       // a power of two (2 to the power the event gives, up to 2^31)
    uint32_t clocksPerClick = 24;   // MIDI clocks per metronome click (24 when the event leaves it out)
    uint32_t thirtySecondsPerQuarter = 8;
};

// A key signature event.
struct SongKey {
    uint64_t tick = 0;
    double seconds = 0;
    size_t track = 0;
    int sharps = 0;  // -7 (seven flats) to 7 (seven sharps), as written
    bool minor = false;
};

// A bar line, as the converters bar the song: the first meter holds from
// tick 0 (4/4 without one), every change of meter starts a bar where it
// stands, and a bar is the meter's numerator times its beat, the beat cut
// to whole ticks (7/8 at 97 ticks per quarter note: bars of 336 ticks).
struct SongBar {
    uint64_t tick = 0;
    double seconds = 0;
    uint32_t numerator = 4, denominator = 4;  // the meter barred
    uint32_t ticks = 0;                        // to the next bar line by the meter (a change of meter cuts it short)
};

// A note: a note-on paired with the first note-off left open on its channel
// and key in its track (a note-on of velocity 0 is a note-off). A note no
// note-off ends lasts to the end of its track. Lengths are as read, never
// shortened.
struct SongNote {
    size_t track = 0;
    uint8_t channel = 0, key = 0, velocity = 0;
    bool ended = true;   // false: no note-off, it lasts to the end of its track
    int program = -1;    // in force on its channel at its start, from any track; -1: none given
    uint64_t start = 0, end = 0;           // ticks
    double startQuarters = 0, endQuarters = 0;  // ticks / ticks per quarter note (NaN for SMPTE time)
    double startSeconds = 0, endSeconds = 0;
};

enum class ControlKind { controller, pitchBend, program, channelPressure, keyPressure };

// A channel event other than a note.
struct SongControl {
    ControlKind kind = ControlKind::controller;
    size_t track = 0;
    uint8_t channel = 0;
    uint8_t number = 0;  // a controller's number, the key of key pressure; 0 otherwise
    int value = 0;       // a controller's value, a program, a pressure; pitch bends -8192 to 8191 (0: centre)
    uint64_t tick = 0;
    double seconds = 0;
};

// Any other event: system exclusive, text and other meta events (a track's
// name among them), a note-off that ends no note.
struct SongOther {
    size_t track = 0;
    uint64_t tick = 0;
    uint8_t status = 0;    // 0xF0 or 0xF7 system exclusive, 0xFF meta, else a channel event's status
    uint8_t metaType = 0;  // meta events only
    bool phraseMarker = false;  // the marker the phrase converter writes ("zorp:phrase")
};

struct SongTrack {
    size_t index = 0;
    std::string name;          // the first track name event's bytes as they are; empty without one
    uint16_t channels = 0;     // the channels its channel events use (bit c: channel c)
    // Each channel's program at its start: that of its first note, else its
    // first program change in the track; -1 when none is given (a player
    // then takes 0).
    std::array<int, 16> startPrograms = [] {
        std::array<int, 16> none;
        none.fill(-1);
        return none;
    }();
    size_t notes = 0;
    uint64_t firstTick = 0, lastTick = 0;  // the first note's start and the latest note end; 0 without notes
    uint64_t endTick = 0;                  // the end of the track
    double endSeconds = 0;
};

struct SongModel {
    int format = 1;
    bool smpte = false;
    int ticksPerQuarter = 0;   // 0 for SMPTE time
    int framesPerSecond = 0;   // SMPTE time only: 24, 25, 29 (29.97, drop frame) or 30
    int ticksPerFrame = 0;     // SMPTE time only
    uint64_t lengthTicks = 0;  // the latest end of a track
    double lengthSeconds = 0;
    std::vector<SongTrack> tracks;
    std::vector<SongTempo> tempos;  // by tick; at one tick in file order, the last in force
    std::vector<SongMeter> meters;  // by tick, in file order at one tick
    std::vector<SongKey> keys;      // the same
    std::vector<SongBar> bars;      // up to and including lengthTicks; none for SMPTE time
    bool barsCut = false;           // more than MAX_BARS bars: the rest are left out
    std::vector<SongNote> notes;    // by track, then start, then the order read
    std::vector<SongControl> controls;  // by track, then tick, then the order read
    std::vector<SongOther> others;      // the same
    std::vector<std::string> repairs;   // what was mended while reading the file

    static constexpr size_t MAX_BARS = size_t(1) << 20;  // 23 days of 4/4 at 120 beats per minute
};

// The General MIDI name of `program` (0-127) on `channel` (0-15): "Acoustic
// Grand Piano"; "Drums" on channel 9 (10 as users count), whatever the
// program; "" for a program outside 0-127 on another channel.
const char* instrumentName(int program, int channel);

}  // namespace zorp
