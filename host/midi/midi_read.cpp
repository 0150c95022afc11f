#include <algorithm>
#include <string_view>

#include "byte_cursor.h"
#include "midi_file.h"
#include "event_decoder.h"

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

std::string hexByte(uint8_t b)
{
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

bool printableId(std::span<const uint8_t> id)
{
    for (uint8_t c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Room for the events of a chunk of `bytes` bytes: most events take three
// or four bytes. Bounded, so that a chunk of one huge sysex costs little.
size_t expectedEvents(size_t bytes) { return std::min<size_t>(bytes / 3 + 1, size_t(1) << 22); }

// One track chunk's data, its events kept in `out` if `keep`. With
// `cutByFileEnd` the file ends inside the chunk, so an event running past
// the data is where the file was cut: it is dropped and the track ended.
bool readTrack(Reader& r, ByteCursor c, int track, MidiTrack& out, bool keep, bool cutByFileEnd)
{
    TrackDecoder decoder(c);
    if (keep) out.events.reserve(expectedEvents(c.remaining()));
    MidiEvent scratch;
    for (;;) {
        // Decoded in place: a copy would read the event back right after
        // its bytes were written one by one, and wait for them.
        MidiEvent& e = keep ? out.events.emplace_back() : scratch;
        TrackDecoder::Step step = decoder.next(e);
        if (step == TrackDecoder::Step::event) [[likely]]
            continue;
        if (keep) out.events.pop_back();
        if (step == TrackDecoder::Step::done) break;
        if (step == TrackDecoder::Step::stray) {
            if (!r.repair(track, decoder.strayOffset(),
                          "stray system message " + hexByte(decoder.strayStatus()) + " at tick " +
                              std::to_string(decoder.tick()),
                          " skipped"))
                return false;
            continue;
        }
        if (!cutByFileEnd || !decoder.cutOff()) return r.fail(track, decoder.faultOffset(), decoder.fault());
        // The end of track goes where the cut event stood, so that a note
        // whose note-off was cut away still ends about where it did.
        size_t dropped = c.origin + c.bytes.size() - decoder.cutEventOffset();
        if (!r.repair(track, decoder.cutEventOffset(), "the last event is cut off by the end of the file",
                      "; dropped (" + std::to_string(dropped) + " bytes), end of track added at tick " +
                          std::to_string(decoder.tick())))
            return false;
        if (keep) out.events.push_back(MidiEvent{decoder.tick(), 0xFF, META_END_OF_TRACK, {}});
        return true;
    }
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
    if (keep) out.events.push_back(MidiEvent{decoder.tick(), 0xFF, META_END_OF_TRACK, {}});
    return true;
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

bool readChunks(Reader& r, ByteCursor& c, unsigned declaredTracks, MidiFile& out, TrackEvents events)
{
    unsigned tracks = 0;
    while (!c.atEnd()) {
        size_t at = c.fileOffset();
        std::span<const uint8_t> id;
        uint32_t length = 0;
        if (c.remaining() < 8) {
            if (!readLeftover(r, c, tracks)) return false;
            break;
        }
        readSpan(c, 4, id);
        readBigEndian(c, 4, length);
        bool isTrack = std::string_view(reinterpret_cast<const char*>(id.data()), 4) == "MTrk";
        if (!isTrack && !printableId(id)) return r.fail(0, at, "bad chunk header (not a chunk name)");
        int trackNumber = isTrack ? int(tracks + 1) : 0;
        std::string chunkName = isTrack ? "chunk" : "chunk " + std::string(id.begin(), id.end());
        size_t take = length;
        bool shortened = false;
        if (length > c.remaining()) {
            if (!r.repair(trackNumber, at,
                          chunkName + " length " + std::to_string(length) +
                              " overstates the data: the file ends after " + std::to_string(c.remaining()) +
                              " bytes of it",
                          "; read those"))
                return false;
            take = c.remaining();
            shortened = true;
        }
        ByteCursor chunk{c.bytes.subspan(c.pos, take), 0, c.fileOffset()};
        c.pos += take;
        MidiChunk ch;
        std::copy(id.begin(), id.end(), ch.id.begin());
        ch.isTrack = isTrack;
        if (isTrack) {
            ++tracks;
            size_t repairsBefore = r.result.repairs.size();
            bool keep = events == TrackEvents::decoded;
            if (!readTrack(r, chunk, trackNumber, ch.track, keep, shortened)) return false;
            // A mended track is written from its events, never copied as read.
            ch.track.raw.assign(chunk.bytes.begin(), chunk.bytes.end());
            ch.track.rawValid = !shortened && r.result.repairs.size() == repairsBefore;
            ch.track.eventsInRaw = !keep && ch.track.rawValid;
            if (!keep && !ch.track.rawValid) {  // mended: only its events hold it as read
                Reader again{false, {}};
                readTrack(again, chunk, trackNumber, ch.track, true, shortened);
            }
        } else {
            ch.data.assign(chunk.bytes.begin(), chunk.bytes.end());
        }
        out.chunks.push_back(std::move(ch));
    }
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

ReadResult readMidi(std::span<const uint8_t> bytes, MidiFile& out, bool strict, TrackEvents events)
{
    Reader r{strict, {}};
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

std::optional<std::string> readEventsBack(MidiFile& file)
{
    int trackNumber = 0;
    for (MidiChunk& ch : file.chunks) {
        if (!ch.isTrack) continue;
        ++trackNumber;
        if (!ch.track.eventsInRaw) continue;
        Reader r{true, {}};
        MidiTrack back;
        if (!readTrack(r, ByteCursor{ch.track.raw, 0, 0}, trackNumber, back, true, false)) return r.result.error;
        ch.track.events = std::move(back.events);
        ch.track.eventsInRaw = false;
    }
    return std::nullopt;
}
