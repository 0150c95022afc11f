// Turning a track into the event list the converters take, and the list
// back into a track.
//
// Notes become note records (each note-on paired with the first open
// note-off of its channel and key; a note left sounding lasts to the end of
// the track and, if no converter changes it, comes back without a note-off); controllers, pitch bends, tempo, our
// phrase markers and the end of track become their records. Every other
// event travels as a carrier record (status CARRIER_STATUS, bytes 4-7 the
// index of the event kept beside the list, seven bits a byte): no converter
// takes it for a note, end, phrase marker, tempo or removed record, and it
// comes back byte for byte.
//
// Tempo: the tracks that share one tempo map (all tracks of format 0 and 1,
// each track alone in format 2) form a scope. The map's tempo events lie in
// every list of the scope (those up to the track's end), marked in bytes 6-7
// with their slot in the map, and leave the list again afterwards: the
// tracks are converted in file order, each from the map the one before left
// behind, so there is one map whatever is converted. Tempo events go back to
// the track they came from; new ones go to the scope's first track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "midi_file.h"
#include "note_offs.h"

constexpr uint8_t CARRIER_STATUS = 0xF4;  // a status byte no file event has
inline constexpr char PHRASE_MARKER_TEXT[] = "zorp:phrase";

// Values the records cannot hold: a note longer than 65535 ticks, a tempo
// above 255 beats per minute. One that no converter of the chain reads is
// kept aside: left out of the lists and written back as read. One that a
// converter reads is refused, unless clamped on request.
struct FitOptions {
    bool clampLengths = false;  // notes longer than 65535 ticks become 65535 long
    bool clampTempo = false;    // tempos above 255 beats per minute read as 255
    bool singleMeter = false;   // a meter change does not divide the song: the first meter serves
    uint16_t lengthsReadOn = 0;  // channels a converter that reads every note's length converts
    std::string lengthsReader = {};  // its name
    std::string tempoReader = {};    // a converter of the chain that reads the tempo in force; empty: none
};

// A meter and the tick from which it holds (to the next region's start).
struct MeterRegion {
    uint64_t start = 0;
    uint32_t timeSig = 0x0204;  // byte 0 numerator, byte 1 the denominator's exponent
};

// A meter word as "3/4".
std::string describeMeter(uint32_t timeSig);

// What a list needs beside it to become a track again.
struct TrackSide {
    std::vector<MidiEvent> carried;        // by carrier index
    std::vector<NoteOffRecord> noteOffs;  // in the order read
    NoteOffForm defaultOff;
    uint64_t endTick = 0;  // the end of track as read
    MidiEvent endOfTrack{0, 0xFF, META_END_OF_TRACK, {}};
    size_t clampedLengths = 0;
    std::vector<std::string> keptAside;  // the notes left out of the list, one line each
};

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

// Collects the tempo events of the given tracks.
TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope);

// The scope's first meter: byte 0 numerator, byte 1 the denominator's
// exponent; 4/4 when there is none. Never fails.
std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit,
                                      uint32_t& timeSig);

// The tempo map and the meter regions of a scope in one walk over its
// events: the first region starts at tick 0 with the first meter (4/4 when
// there is none), each change of meter starts another. One region with
// fit.singleMeter.
void scanScope(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit, TempoMap& map,
               std::vector<MeterRegion>& regions);

// Refuses a tempo too fast for a record when a converter reads the tempo
// in force and it is not to be clamped.
std::optional<std::string> checkTempoFits(const TempoMap& map, const FitOptions& fit);

// Builds the sorted list of one track, end event last. Errors name the tick.
std::optional<std::string> trackToList(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                       std::vector<Event>& list, TrackSide& side);

// Gives new tempo records of a converted list their slots (written to
// `scopeFirst`), and takes the values of the known ones into the map.
std::optional<std::string> absorbTempo(std::vector<Event>& list, TempoMap& map, size_t scopeFirst);

struct WriteBackStats {
    size_t silentNotes = 0;  // velocity 0: not written
};

// The event a slot is written as: the original when no converter changed it.
MidiEvent tempoEventOf(const TempoSlot& slot);

// The events of a converted track from its list, with the map's tempo
// events that belong to `trackIndex`. On an error `out` holds no more than
// part of the track.
std::optional<std::string> listToEvents(const std::vector<Event>& list, const TrackSide& side, const TempoMap& map,
                                        size_t trackIndex, std::vector<MidiEvent>& out, WriteBackStats& stats);

// The same encoded straight into a track chunk's data (the file's bytes).
std::optional<std::string> listToTrackBytes(const std::vector<Event>& list, const TrackSide& side,
                                            const TempoMap& map, size_t trackIndex, std::vector<uint8_t>& out,
                                            WriteBackStats& stats);

// An unconverted track's events with its tempo events as the map now holds them.
std::vector<MidiEvent> retempoTrack(const MidiTrack& track, const TempoMap& map, size_t trackIndex);


// Sorts a list stably by compareEvents and puts the end event last, its
// time raised to the latest record time when a converter left it earlier
// (records a converter sorted behind the end event are kept).
void normalizeList(std::vector<Event>& list);

// Carrier record helpers.
Event makeCarrier(uint32_t time, uint32_t index);
bool isCarrier(const Event& e);
uint32_t carrierIndex(const Event& e);
uint16_t tempoSlotId(const Event& e);

// The tracks sharing one tempo map: all in format 0 and 1, each alone in 2.
std::vector<std::vector<size_t>> tempoScopes(const MidiFile& file);
