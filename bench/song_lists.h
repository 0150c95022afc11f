// Event lists for the benchmarks: realistic music and shapes that are hard
// for particular converters. Every list is sorted and ends with its end event.
#pragma once

#include <cstddef>
#include <vector>

#include "event.h"

// Several voices, chords, drums, controller streams, pitch bend, tempo
// changes and phrase markers, about `events` records long.
std::vector<Event> realisticSong(size_t events);

// Long notes of one key, each starting inside the ones before it.
std::vector<Event> overlappingSameKey(size_t events);

// One note across the whole list with dense controller, pitch-bend and
// tempo streams inside it, then short notes.
std::vector<Event> longNoteDenseStreams(size_t events);
