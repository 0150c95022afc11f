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
// Tempo events come from the scope's tempo map (tempo_map.h): its events lie
// in every list of the scope and go back to the track they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "midi/midi_file.h"
#include "lists/note_offs.h"
#include "lists/tempo_map.h"

constexpr uint8_t CARRIER_STATUS = 0xF4;  // a status byte no file event has
inline constexpr char PHRASE_MARKER_TEXT[] = "zorp:phrase";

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

// Builds the sorted list of one track, end event last. Errors name the tick.
std::optional<std::string> trackToList(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                       std::vector<Event>& list, TrackSide& side);

struct WriteBackStats {
    size_t silentNotes = 0;  // velocity 0: not written
};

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

