// Event lists for the benchmarks: realistic music and shapes that are hard
// for particular converters. Every list is sorted and ends with its end event.
// Times are at 96 ticks per quarter note in 4/4 (384-tick bars).
#pragma once

#include <cstddef>
#include <vector>

#include "records.h"

// A band: chords, bass, a melody with the odd repeated attack, drums with
// hi-hats, slightly off the grid as played; volume (controller 7),
// modulation and expression streams that move smoothly with an occasional
// jump, pitch-bend sweeps, tempo changes and phrase markers. About `events`
// records long.
std::vector<Event> realisticSong(size_t events);

// One melodic part as the note-selecting converters get it: a monophonic
// line with short rests between its notes (so most notes stand free), a held
// note opening every phrase, smooth expression, modulation and pitch-bend
// streams, tempo changes and a phrase marker every bar.
std::vector<Event> realisticLead(size_t events);

// A drum part as played: closed hi-hats on every sixteenth held a little
// past the next one (each is cut by the next), an open hi-hat at the end of
// the bar, kicks, snares on 2 and 4 with a flam (a soft grace stroke a few
// ticks before, of the same key), ghost strokes, a shaker, congas, tom fills
// every eighth bar, the hi-hat pedal controller; every stroke a few ticks
// off the grid.
std::vector<Event> humanizedDrums(size_t events);

// Dense controller automation: the volume controller (7) every 2 ticks,
// moving by small steps and jumping every few events, so that every jump's
// ramp is pulled back over the small steps before it and removes them;
// modulation and pitch bend every 4 ticks, a melody and bass over it.
std::vector<Event> denseControllerJumps(size_t events);

// Quantizer: long notes cycling through every key, one per tick, between
// dense controller streams: each repeat collection walks thousands of
// records.
std::vector<Event> longNotesManyKeys(size_t events);

// Smoother: the followed controller (7) jumps between 0 and 127 every tick
// among dense other controllers, so every ramp is pulled back over the ramps
// before it and removes their events on a long backward walk.
std::vector<Event> jumpingController(size_t events);

// Phraser: notes without any gap wider than a few ticks, long notes across
// many windows, so that every window is filled, cleared and walked twice
// (the gap search fails and the note-end search runs).
std::vector<Event> filledWindows(size_t events);

// Doubler: free-standing notes that all get copies, of two keys an octave
// apart, so that the copies run into the originals of the upper key and
// most notes are trimmed; phrase markers only every 2048 notes, so that the
// search for a note's previous marker is long.
std::vector<Event> overlappingCopies(size_t events);

// Roller: one snare (a roll key) per bar, then a dense controller stream up
// to the bar line: every roll-limit walk crosses the whole bar.
std::vector<Event> sparseRollsDenseBars(size_t events);

// Articulator: long free-standing notes after phrase markers, with dense
// expression, modulation and pitch-bend streams inside, listed as a
// quantizer leaves them (starts moved, so not in time order).
std::vector<Event> longNotesDenseStreams(size_t events);
