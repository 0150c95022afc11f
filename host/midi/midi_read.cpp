#include <algorithm>
#include <string_view>

#include "midi/byte_cursor.h"
#include "midi/midi_file.h"
#include "midi/event_decoder.h"
#include "midi/input_bytes.h"

namespace {

// Where a message points: "track 2, byte 1234" or "byte 1234".
std::string place(int track, size_t offset)
{
    std::string where = "byte " + std::to_string(offset);
    return track > 0 ? "track " + std::to_string(track) + ", " + where : where;
}

struct Reader {
    bool strict;
    ReadResult result;
    // The bytes read from, when the tracks view them instead of copying.
    std::shared_ptr<const InputBuffer> input = {};

    // Returns false so that callers can write `return fail(...)`. A file
    // refused was mended in nothing, so the repairs listed so far go.
    bool fail(int track, size_t offset, const std::string& what)
    {
        result.ok = false;
        result.error = place(track, offset) + ": " + what;
        result.repairs.clear();
        return false;
    }

    // Records a repair, `fault` followed by `done` (what was done about it,
    // with its separator), or fails under --strict naming only the fault.
    bool repair(int track, size_t offset, const std::string& fault, const std::string& done)
    {
        if (strict) return fail(track, offset, fault + " (refused by --strict)");
        result.repairs.push_back(place(track, offset) + ": " + fault + done);
        return true;
    }
};

// Whether a chunk name is printable ASCII, as every chunk name is.
bool printableId(std::span<const uint8_t> id)
{
    for (uint8_t c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Room for the events of a chunk of `bytes` bytes: most events take three
// or four bytes. Bounded, so that a chunk of one huge sysex costs little.
size_t expectedEvents(size_t bytes) { return std::min<size_t>(bytes / 3 + 1, size_t(1) << 22); }

// The end of track that a reader adds at `tick`.
MidiEvent endOfTrack(uint64_t tick) { return MidiEvent{tick, 0xFF, META_END_OF_TRACK, {}}; }

// Records the stray system message the decoder just skipped.
bool repairStray(Reader& r, int track, const TrackDecoder& decoder)
{
    return r.repair(track, decoder.strayOffset(),
                    "stray system message " + hexByte(decoder.strayStatus()) + " at tick " +
                        std::to_string(decoder.tick()),
                    " skipped");
}

// Ends a track whose last event the end of the file cut off (the data ends
// at file offset `dataEnd`): the event is dropped and an end of track added.
bool endCutTrack(Reader& r, int track, const TrackDecoder& decoder, size_t dataEnd, std::vector<MidiEvent>& out,
                 bool keep)
{
    // The end of track goes where the cut event stood, so that a note
    // whose note-off was cut away still ends about where it did.
    size_t dropped = dataEnd - decoder.cutEventOffset();
    if (!r.repair(track, decoder.cutEventOffset(), "the last event is cut off by the end of the file",
                  "; dropped (" + std::to_string(dropped) + " bytes), end of track added at tick " +
                      std::to_string(decoder.tick())))
        return false;
    if (keep) out.push_back(endOfTrack(decoder.tick()));
    return true;
}

// Checks how a track whose data was read to its end ends: running status
// across system events, bytes after the end of track, or none at all.
bool finishTrack(Reader& r, int track, const TrackDecoder& decoder, std::vector<MidiEvent>& out, bool keep)
{
    if (decoder.runningAcrossSystem() &&
        !r.repair(track, decoder.runningAcrossOffset(),
                  "running status after a meta or system exclusive event (" +
                      std::to_string(decoder.runningAcrossSystem()) + " times)",
                  "; the status is written out"))
        return false;
    if (decoder.endedWithEndOfTrack()) {
        if (decoder.bytesLeft() &&
            !r.repair(track, decoder.offset(), std::to_string(decoder.bytesLeft()) + " bytes after the end of track",
                      " ignored"))
            return false;
        return true;
    }
    if (!r.repair(track, decoder.offset(), "missing end of track", " added")) return false;
    if (keep) out.push_back(endOfTrack(decoder.tick()));
    return true;
}

// One track chunk's data, its events appended to `out` if `keep`. With
// `cutByFileEnd` the file ends inside the chunk, so an event running past
// the data is where the file was cut: it is dropped and the track ended.
// `tempoOrMeter` tells whether a tempo or time signature was among them.
bool readTrack(Reader& r, ByteCursor c, int track, std::vector<MidiEvent>& out, bool keep, bool cutByFileEnd,
               bool& tempoOrMeter)
{
    TrackDecoder decoder(c);
    if (keep) out.reserve(expectedEvents(c.remaining()));
    MidiEvent scratch;
    tempoOrMeter = false;
    for (;;) {
        // Decoded in place: a copy would read the event back right after
        // its bytes were written one by one, and wait for them.
        MidiEvent& e = keep ? out.emplace_back() : scratch;
        TrackDecoder::Step step = decoder.next(e);
        if (step == TrackDecoder::Step::event) [[likely]] {
            tempoOrMeter |= e.isMeta(META_TEMPO) || e.isMeta(META_TIME_SIGNATURE);
            continue;
        }
        if (keep) out.pop_back();
        if (step == TrackDecoder::Step::done) return finishTrack(r, track, decoder, out, keep);
        if (step == TrackDecoder::Step::stray) {
            if (!repairStray(r, track, decoder)) return false;
            continue;
        }
        if (!cutByFileEnd || !decoder.cutOff()) return r.fail(track, decoder.faultOffset(), decoder.fault());
        return endCutTrack(r, track, decoder, c.origin + c.bytes.size(), out, keep);
    }
}

// Fewer than a chunk header's 8 bytes at the end of the file: the header of
// the next track cut off, or bytes that are no chunk.
bool readLeftover(Reader& r, const ByteCursor& c, unsigned tracks)
{
    std::string_view left(reinterpret_cast<const char*>(c.bytes.data() + c.pos), c.remaining());
    std::string count = std::to_string(left.size()) + " bytes";
    if (std::string_view("MTrk").starts_with(left.substr(0, 4)))
        return r.repair(int(tracks + 1), c.fileOffset(), "the chunk header is cut off by the end of the file",
                        "; its " + count + " ignored");
    return r.repair(0, c.fileOffset(),
                    std::to_string(left.size()) + " stray bytes at the end of the file" +
                        (tracks ? " (after track " + std::to_string(tracks) + ")" : std::string()),
                    " ignored");
}

// Whether the bytes from the cursor on (8 or more) are padding after a
// complete file rather than a chunk. Scraped files often end in zeros, 0x1A
// or other junk. The rule is kept narrow, so that no chunk is taken for
// padding: every track the header declares has been read (at least one),
// and the next 8 bytes are no plausible chunk header, which is "MTrk", or
// four printable letters with a length the file still holds. Anything else
// is read as a chunk, as before: an unknown chunk is kept, and a bad header
// before a declared track is refused.
bool isTrailingPadding(const ByteCursor& c, unsigned declaredTracks, unsigned tracks)
{
    if (tracks == 0 || tracks < declaredTracks) return false;
    ByteCursor header = c;
    std::span<const uint8_t> id;
    uint32_t length = 0;
    readSpan(header, 4, id);
    readBigEndian(header, 4, length);
    if (std::string_view(reinterpret_cast<const char*>(id.data()), 4) == "MTrk") return false;
    return !printableId(id) || length > header.remaining();
}

// A chunk header: where it stands, its name and declared length.
struct ChunkHeader {
    size_t at = 0;
    std::span<const uint8_t> id;
    uint32_t length = 0;
    bool isTrack = false;
};

// Reads a chunk header (its 8 bytes are there); fails when the name is none.
bool readChunkHeader(Reader& r, ByteCursor& c, ChunkHeader& h)
{
    h.at = c.fileOffset();
    readSpan(c, 4, h.id);
    readBigEndian(c, 4, h.length);
    h.isTrack = std::string_view(reinterpret_cast<const char*>(h.id.data()), 4) == "MTrk";
    if (!h.isTrack && !printableId(h.id)) return r.fail(0, h.at, "bad chunk header (not a chunk name)");
    return true;
}

// Takes the chunk's data into `data`: as long as declared, or (a repair,
// `shortened`) what the file still holds when the length overstates it.
bool takeChunkData(Reader& r, ByteCursor& c, const ChunkHeader& h, int trackNumber, ByteCursor& data, bool& shortened)
{
    std::string chunkName = h.isTrack ? "chunk" : "chunk " + std::string(h.id.begin(), h.id.end());
    size_t take = h.length;
    shortened = false;
    if (h.length > c.remaining()) {
        if (!r.repair(trackNumber, h.at,
                      chunkName + " length " + std::to_string(h.length) +
                          " overstates the data: the file ends after " + std::to_string(c.remaining()) +
                          " bytes of it",
                      "; read those"))
            return false;
        take = c.remaining();
        shortened = true;
    }
    data = ByteCursor{c.bytes.subspan(c.pos, take), 0, c.fileOffset()};
    c.pos += take;
    return true;
}

// Reads a track chunk's data into `out`. Read without a repair, the track
// keeps its bytes to be written back as read, and its events unless they
// are to be left in the bytes; a mended track is written from its events.
bool readTrackChunk(Reader& r, ByteCursor data, int trackNumber, bool shortened, TrackEvents events, MidiTrack& out)
{
    size_t repairsBefore = r.result.repairs.size();
    bool keep = events == TrackEvents::decoded;
    std::vector<MidiEvent> decoded;
    bool tempoOrMeter = true;
    if (!readTrack(r, data, trackNumber, decoded, keep, shortened, tempoOrMeter)) return false;
    if (shortened || r.result.repairs.size() != repairsBefore) {  // mended: never copied as read
        if (!keep) {  // so only its events can hold it
            Reader again{false, {}};
            readTrack(again, data, trackNumber, decoded, true, shortened, tempoOrMeter);
        }
        replaceEvents(out, std::move(decoded));
        return true;
    }
    if (r.input) keepOnlyBytes(out, ChunkBytes(data.bytes, keepPart(r.input, data.bytes)));
    else keepOnlyBytes(out, std::vector<uint8_t>(data.bytes.begin(), data.bytes.end()));
    if (keep) restoreEvents(out, std::move(decoded));
    out.mayHoldTempoOrMeter = tempoOrMeter;
    return true;
}

// After the chunks: the tracks counted must fit the header and match it.
bool checkTrackCount(Reader& r, const ByteCursor& c, unsigned declaredTracks, unsigned tracks)
{
    // The header counts tracks in 16 bits: more could not be written back.
    if (tracks > 0xFFFF)
        return r.fail(0, c.fileOffset(), "the file holds " + std::to_string(tracks) + " tracks, more than 65535");
    if (tracks != declaredTracks &&
        !r.repair(0, 10,
                  "the header declares " + std::to_string(declaredTracks) + " tracks, the file holds " +
                      std::to_string(tracks),
                  "; the header is corrected"))
        return false;
    return true;
}

// Reads the chunks after the header into `out`, each track by `events`.
bool readChunks(Reader& r, ByteCursor& c, unsigned declaredTracks, MidiFile& out, TrackEvents events)
{
    unsigned tracks = 0;
    while (!c.atEnd()) {
        if (c.remaining() < 8) {
            if (!readLeftover(r, c, tracks)) return false;
            break;
        }
        if (isTrailingPadding(c, declaredTracks, tracks)) {
            if (!r.repair(0, c.fileOffset(), std::to_string(c.remaining()) + " bytes after the last track", " ignored"))
                return false;
            c.pos = c.bytes.size();
            break;
        }
        ChunkHeader h;
        if (!readChunkHeader(r, c, h)) return false;
        int trackNumber = h.isTrack ? int(tracks + 1) : 0;
        ByteCursor data;
        bool shortened = false;
        if (!takeChunkData(r, c, h, trackNumber, data, shortened)) return false;
        MidiChunk ch;
        std::copy(h.id.begin(), h.id.end(), ch.id.begin());
        ch.isTrack = h.isTrack;
        if (h.isTrack) {
            ++tracks;
            if (!readTrackChunk(r, data, trackNumber, shortened, events, ch.track)) return false;
        } else {
            ch.data.assign(data.bytes.begin(), data.bytes.end());
        }
        out.chunks.push_back(std::move(ch));
    }
    return checkTrackCount(r, c, declaredTracks, tracks);
}

}  // namespace

const std::vector<uint32_t>& MidiFile::trackChunks() const
{
    if (indexedData_ != chunks.data() || indexedSize_ != chunks.size()) {
        trackChunks_.clear();
        for (size_t c = 0; c < chunks.size(); ++c)
            if (chunks[c].isTrack) trackChunks_.push_back(uint32_t(c));
        indexedData_ = chunks.data();
        indexedSize_ = chunks.size();
    }
    return trackChunks_;
}

size_t MidiFile::trackCount() const { return trackChunks().size(); }

MidiTrack& MidiFile::track(size_t n) { return chunks.at(trackChunks().at(n)).track; }

const MidiTrack& MidiFile::track(size_t n) const { return const_cast<MidiFile*>(this)->track(n); }

namespace {

ReadResult readFile(Reader& r, std::span<const uint8_t> bytes, MidiFile& out, TrackEvents events)
{
    out = MidiFile{};
    ByteCursor c{bytes, 0, 0};
    std::span<const uint8_t> id;
    uint32_t length = 0, format = 0, tracks = 0, division = 0;
    if (!readSpan(c, 4, id) || std::string_view(reinterpret_cast<const char*>(id.data()), 4) != "MThd") {
        r.fail(0, 0, "not a Standard MIDI File (no MThd header)");
        return r.result;
    }
    if (!readBigEndian(c, 4, length) || length < 6 || length > c.remaining() ||
        !readBigEndian(c, 2, format) || !readBigEndian(c, 2, tracks) || !readBigEndian(c, 2, division)) {
        r.fail(0, 4, "truncated or malformed header");
        return r.result;
    }
    std::span<const uint8_t> extra;
    readSpan(c, length - 6, extra);
    if (format > 2) {
        r.fail(0, 8, "unknown file format " + std::to_string(format));
        return r.result;
    }
    if ((division & 0x8000) == 0 && division == 0) {
        r.fail(0, 12, "division of 0 ticks per quarter note");
        return r.result;
    }
    out.format = uint16_t(format);
    out.division = uint16_t(division);
    out.headerExtra.assign(extra.begin(), extra.end());
    if (!readChunks(r, c, tracks, out, events)) return r.result;
    // Format 0 holds one track; a file with none is empty and stays as it is.
    if (out.format == 0 && out.trackCount() > 1) {
        if (!r.repair(0, 8, "format 0 with " + std::to_string(out.trackCount()) + " tracks", ", read as format 1"))
            return r.result;
        out.format = 1;
    }
    r.result.ok = true;
    return r.result;
}

}  // namespace

ReadResult readMidi(std::span<const uint8_t> bytes, MidiFile& out, bool strict, TrackEvents events)
{
    Reader r{strict, {}};
    return readFile(r, bytes, out, events);
}

ReadResult readMidi(std::shared_ptr<const InputBuffer> input, MidiFile& out, bool strict, TrackEvents events)
{
    Reader r{strict, {}, input};
    return readFile(r, input->bytes(), out, events);
}

std::optional<std::string> readEventsBack(MidiFile& file)
{
    int trackNumber = 0;
    for (MidiChunk& ch : file.chunks) {
        if (!ch.isTrack) continue;
        ++trackNumber;
        if (!ch.track.eventsInRaw) continue;
        Reader r{true, {}};
        std::vector<MidiEvent> events;
        bool tempoOrMeter = true;
        if (!readTrack(r, ByteCursor{ch.track.raw, 0, 0}, trackNumber, events, true, false, tempoOrMeter))
            return r.result.error;
        restoreEvents(ch.track, std::move(events));
    }
    return std::nullopt;
}
