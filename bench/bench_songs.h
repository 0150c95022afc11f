// Songs made for the benchmarks, as MIDI file bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/midi_file.h"

MidiEvent channelEvent(uint64_t tick, uint8_t status, std::vector<uint8_t> data);
MidiEvent metaEvent(uint64_t tick, uint8_t type, std::vector<uint8_t> data);

// A format-1 song: a tempo track and `tracks` voices of `bars` bars each, with
// notes, a volume stream and pitch bend, at 96 ticks per quarter in 4/4;
// each voice on a channel of its own. `merged`: the same as format 0, every
// voice in one track (converted a channel at a time). `variant` shifts the
// keys and the timing, so that songs of one size differ.
std::vector<uint8_t> makeSong(int tracks, int bars, bool merged = false, int variant = 0);

// A denser format-1 song, written as sequencers write them: a tempo track,
// then for each of `voices` voices a track of eighth notes (ended by
// note-ons of velocity 0) and a track of its expression and aftertouch
// streams, so that most messages travel under running status (about 2.9
// bytes a message). 8 voices of 1,800 bars: 3.2 MB, 1.1 million messages.
std::vector<uint8_t> makeDenseSong(int voices, int bars);
