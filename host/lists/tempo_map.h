// The tempo map of a scope, the tracks that share one (all tracks of format
// 0 and 1, each track alone in format 2).
//
// The map's tempo events lie in every list of the scope (those up to the
// track's end), marked in bytes 6-7 with their slot in the map, and leave
// the list again afterwards: the tracks are converted in file order, each
// from the map the one before left behind, so there is one map whatever is
// converted. Tempo events go back to the track they came from; new ones go
// to the scope's first track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "lists/fit_options.h"
#include "midi/midi_file.h"

// One tempo event of a scope; its id in records is its index + 1.
struct TempoSlot {
    size_t track = 0;         // the track it is written to
    uint64_t tick = 0;
    uint8_t bpm = 120;        // as the record's byte holds it
    bool fits = true;         // the tempo fits the byte
    bool original = false;    // read from the file (else added by a converter)
    uint64_t originalTick = 0;
    uint8_t originalBpm = 0;
    MidiEvent event;          // the event as read
    size_t eventIndex = 0;    // its place in the track as read
    bool changed() const { return !original || tick != originalTick || bpm != originalBpm; }
};

struct TempoMap {
    std::vector<TempoSlot> slots;
    // The slots by time, then index: made when first asked for after a
    // change, so that the tracks of a scope share one sort.
    mutable std::vector<uint32_t> byTick;
};

// The tracks sharing one tempo map: all in format 0 and 1, each alone in 2.
std::vector<std::vector<size_t>> tempoScopes(const MidiFile& file);

// The map's slots by time, then index.
const std::vector<uint32_t>& slotsByTick(const TempoMap& map);

// Marks in `changed` (by track) the tracks the map holds a changed or new tempo event for.
void markTempoChanged(const TempoMap& map, std::vector<bool>& changed);

// Whether an event is a tempo event the map takes (three bytes).
bool isTempoEvent(const MidiEvent& e);

// A tempo event's microseconds per quarter note.
uint32_t tempoMicros(const MidiEvent& e);

// Whether a tempo stays out of the lists: too fast for a record, and not to be clamped.
bool tempoKeptAside(const TempoSlot& slot, const FitOptions& fit);

// Beats per minute from microseconds per quarter note, rounded.
uint32_t bpmFromMicros(uint32_t micros);

// Appends a tempo event read from `track`, the `index`th event there, as the map's next slot.
void addTempoSlot(TempoMap& map, const MidiEvent& e, size_t track, size_t index);

// Collects the tempo events of the given tracks.
TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope);

// Refuses a tempo too fast for a record when a converter reads the tempo
// in force and it is not to be clamped.
std::optional<std::string> checkTempoFits(const TempoMap& map, const FitOptions& fit);

// The slot id a tempo record carries in bytes 6-7 (one the map lacks: a new tempo).
uint16_t tempoSlotId(const Event& e);

// Gives new tempo records of a converted list their slots (written to
// `scopeFirst`), and takes the values of the known ones into the map.
std::optional<std::string> absorbTempo(std::vector<Event>& list, TempoMap& map, size_t scopeFirst);

// The event a slot is written as: the original when no converter changed it.
MidiEvent tempoEventOf(const TempoSlot& slot);
