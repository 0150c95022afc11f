// A Standard MIDI File in memory, and its reader and writer. The reader
// takes bytes and returns a result; it never throws, never reserves memory
// from a length the file declares and checks every read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/chunk_bytes.h"
#include "midi/event_bytes.h"

constexpr uint8_t META_END_OF_TRACK = 0x2F;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_TIME_SIGNATURE = 0x58;
constexpr uint8_t META_MARKER = 0x06;

struct MidiEvent {
    uint64_t tick = 0;          // absolute time in ticks
    uint8_t status = 0;         // 0x80..0xEF channel event, 0xF0 or 0xF7 sysex, 0xFF meta
    uint8_t metaType = 0;       // meta events only
    EventBytes data;            // channel: the data bytes; sysex and meta: the payload

    bool isMeta(uint8_t type) const { return status == 0xFF && metaType == type; }
    bool operator==(const MidiEvent&) const = default;
};
static_assert(sizeof(MidiEvent) <= 24, "an event with its bytes in place takes 24 bytes");

// A track held as events, as bytes, or both. Code above the MIDI layer
// changes which through the functions below rather than the fields.
struct MidiTrack {
    std::vector<MidiEvent> events;  // in time order, the end of track last; empty while eventsInRaw
    ChunkBytes raw;                 // the chunk's data as read, or as a conversion wrote it
    bool rawValid = false;          // raw may be written back unchanged
    // Only raw holds the track (read with TrackEvents::leftInBytes, or
    // written by a conversion): readEventsBack restores the events.
    bool eventsInRaw = false;
    // False only when the reader found no tempo or time signature in the
    // track as read, so that a walk for them can pass the track by.
    bool mayHoldTempoOrMeter = true;
};

// The track is now these encoded bytes, written back as they are; its
// events are released, to be read back from the bytes when needed.
void keepOnlyBytes(MidiTrack& track, ChunkBytes bytes);

// The track is now these events; the bytes no longer hold it and are released.
void replaceEvents(MidiTrack& track, std::vector<MidiEvent> events);

// Releases the events of a track whose bytes hold it (rawValid), to be read
// back from them when needed; a track without such bytes keeps its events.
void leaveEventsInBytes(MidiTrack& track);

// Gives a track that only its bytes hold the events read back from them;
// the bytes stay valid.
void restoreEvents(MidiTrack& track, std::vector<MidiEvent> events);

// One chunk after the header: a track, or an unknown chunk kept as it was.
struct MidiChunk {
    std::array<char, 4> id{};
    bool isTrack = false;
    MidiTrack track;
    std::vector<uint8_t> data;  // unknown chunks only
};

struct MidiFile {
    uint16_t format = 1;
    uint16_t division = 96;           // ticks per quarter, or SMPTE when bit 15 is set
    std::vector<uint8_t> headerExtra;  // header bytes beyond the usual six
    std::vector<MidiChunk> chunks;

    bool smpte() const { return division & 0x8000; }
    size_t trackCount() const;
    // The n-th track chunk (0-based).
    MidiTrack& track(size_t n);
    const MidiTrack& track(size_t n) const;

private:
    // Where the track chunks lie, found once for the chunks as they are
    // (made again when `chunks` grows, shrinks or moves).
    mutable std::vector<uint32_t> trackChunks_;
    mutable const MidiChunk* indexedData_ = nullptr;
    mutable size_t indexedSize_ = SIZE_MAX;
    const std::vector<uint32_t>& trackChunks() const;
};

// A track chunk written from `events` (in time order, the end of track last).
MidiChunk trackChunk(std::vector<MidiEvent> events);

struct ReadResult {
    bool ok = false;
    std::string error;                 // "track 2, byte 1234: ..." when !ok
    std::vector<std::string> repairs;  // what was mended, one line each naming where; none when !ok
};

// Whether the reader keeps every track's events, or leaves those of a
// track whose bytes are as read in the bytes (eventsInRaw): for a caller
// that walks each track once, such as a conversion, which then never holds
// the file's events.
enum class TrackEvents { decoded, leftInBytes };

// Parses a whole file. It mends (and lists) what ordinary damaged files
// hold: bytes after the end of track or a missing one, stray system
// messages in a track, an event cut off by the end of the file, chunk
// lengths and track counts that overstate what is there. A mended track is
// written from its events. With `strict`, a fault that could be mended is an
// error instead. A file may hold no track at all.
ReadResult readMidi(std::span<const uint8_t> bytes, MidiFile& out, bool strict,
                    TrackEvents events = TrackEvents::decoded);

class InputBuffer;
// The same, with the tracks read without a repair viewing `input` instead
// of copying their bytes: the file's bytes are then held once, and each
// track's pages are given back once nothing holds the track as read.
ReadResult readMidi(std::shared_ptr<const InputBuffer> input, MidiFile& out, bool strict,
                    TrackEvents events = TrackEvents::decoded);

// Reads the events of the tracks that only their bytes hold back from them.
std::optional<std::string> readEventsBack(MidiFile& file);

// Encodes a track's events (running status only between channel events).
// Returns an error when a time runs backwards or a delta does not fit.
std::optional<std::string> encodeTrack(const std::vector<MidiEvent>& events, std::vector<uint8_t>& out);

// The whole file; tracks with rawValid are copied byte for byte.
std::optional<std::string> writeMidi(const MidiFile& file, std::vector<uint8_t>& out);

// The same file as the pieces to write it from, in order: the header and
// the chunk headers made here, each chunk's data where it lies (a track
// held as bytes is not copied; one held as events is encoded here). Valid
// while the file lives unchanged.
struct MidiPieces {
    std::vector<std::span<const uint8_t>> parts;
    size_t size = 0;                            // of all the parts
    std::vector<uint8_t> heads;                 // the parts made here point into it
    std::vector<std::vector<uint8_t>> encoded;  // the tracks held as events
};
std::optional<std::string> midiPieces(const MidiFile& file, MidiPieces& out);
