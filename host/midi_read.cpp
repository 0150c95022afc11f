/*
 * Parses a Standard MIDI File held in memory into a MidiFile, reporting failure or repairs through
 * a ReadResult rather than exceptions. readMidi checks the MThd header and hands the rest to
 * readChunks. readChunks walks each chunk header and length, keeps unknown chunks as bytes and
 * passes each MTrk chunk to readTrack. readTrack decodes delta times, running status, and channel,
 * sysex and meta events into the track's event list. A Reader carries the strict flag and the
 * result built up, and under strict every repair becomes an error. readEventsBack decodes again
 * the tracks that only their bytes hold.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "byte_cursor.h"
#include "midi_file.h"

namespace {

std::string hexByte(unsigned b)
{
    char text[8];
    // Only the low byte is printed, as 0x and two uppercase digits (0x90). The four characters and
    // the terminating zero fit in eight.
    std::snprintf(text, sizeof text, "0x%02X", b & 0xFF);
    return text;
}

// Where a message points: "track 2, byte 1234" or "byte 1234".
std::string place(int track, size_t offset)
{
    std::string where = "byte " + std::to_string(offset);
    // Track 0 stands for the file as a whole, so a track is named only when its number is
    // positive.
    return track > 0 ? "track " + std::to_string(track) + ", " + where : where;
}

struct Reader {
    bool strict;
    ReadResult result;

    // Returns false so that callers can write `return fail(...)`.
    bool fail(int track, size_t offset, const std::string& what)
    {
        result.ok = false;
        result.error = place(track, offset) + ": " + what;
        return false;
    }

    // Records a repair, or fails under --strict.
    bool repair(int track, size_t offset, const std::string& what)
    {
        // Under strict the repair's text becomes the error, so a strict read stops at the first
        // fault that would otherwise be mended.
        if (strict) return fail(track, offset, what + " (refused by --strict)");
        result.repairs.push_back(place(track, offset) + ": " + what);
        return true;
    }
};

bool printableId(std::span<const uint8_t> id)
{
    for (uint8_t c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Reads a variable-length number or fails with its offset.
bool vlq(Reader& r, ByteCursor& c, int track, uint32_t& out, const char* what)
{
    // The offset is taken before reading, so the message points at the number's first byte.
    size_t at = c.fileOffset();
    switch (readVlq(c, out)) {
    case VlqStatus::ok: return true;
    case VlqStatus::tooLong: return r.fail(track, at, std::string(what) + ": variable-length number longer than 4 bytes");
    // A truncated number falls through to the failure after the switch.
    case VlqStatus::truncated: break;
    }
    return r.fail(track, at, std::string(what) + ": truncated variable-length number");
}

// A length-prefixed payload (sysex and meta).
bool payload(Reader& r, ByteCursor& c, int track, EventBytes& out, const char* what)
{
    uint32_t length = 0;
    if (!vlq(r, c, track, length, what)) return false;
    std::span<const uint8_t> bytes;
    size_t at = c.fileOffset();
    // A declared length is never trusted beyond the track's bytes. Length 50 with 20 bytes left
    // fails, naming both numbers.
    if (!readSpan(c, length, bytes))
        return r.fail(track, at,
                      std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of the track (" +
                          std::to_string(c.remaining()) + " bytes left)");
    out.assign(bytes.data(), bytes.size());
    return true;
}

// A channel event with the given status, its data read here.
bool channelEvent(Reader& r, ByteCursor& c, int track, uint64_t tick, uint8_t status, MidiTrack& out)
{
    // Program change (0xC0) and channel pressure (0xD0) take one data byte, and every other
    // channel status takes two: 0xC3 reads one, 0x93 reads two.
    size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    uint8_t bytes[2] = {0, 0};
    for (size_t i = 0; i < count; ++i) {
        size_t byteAt = c.fileOffset();
        if (!readByte(c, bytes[i])) return r.fail(track, byteAt, "truncated event: a channel event lacks its data");
        // A byte with its top bit set cannot be data, so it is refused rather than taken as a new
        // status.
        if (bytes[i] >= 0x80)
            return r.fail(track, byteAt,
                          "status byte " + hexByte(bytes[i]) + " where a data byte of " + hexByte(status) + " belongs");
    }
    // With one data byte, the second stays 0 and count tells shortData to keep only the first.
    out.events.push_back(MidiEvent{tick, status, 0, EventBytes::shortData(bytes[0], bytes[1], count)});
    return true;
}

// Room for the events of a chunk of `bytes` bytes: most events take three
// or four bytes. Bounded, so that a chunk of one huge sysex costs little.
size_t expectedEvents(size_t bytes) { return std::min<size_t>(bytes / 3 + 1, size_t(1) << 22); }

// One track chunk's data. Running status is kept across meta and sysex
// events, as real files need.
bool readTrack(Reader& r, ByteCursor c, int track, MidiTrack& out)
{
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    out.events.reserve(expectedEvents(c.remaining()));
    while (!c.atEnd()) {
        uint32_t delta = 0;
        // A delta below 0x80 fits in one byte and is taken directly. Longer ones go through vlq.
        if (c.pos < c.bytes.size() && c.bytes[c.pos] < 0x80) {
            delta = c.bytes[c.pos++];  // the usual one-byte delta
        } else if (!vlq(r, c, track, delta, "delta time")) {
            return false;
        }
        tick += delta;
        size_t at = c.fileOffset();
        uint8_t status = 0;
        if (!peekByte(c, status)) return r.fail(track, at, "truncated event: the track ends after a delta time");
        // A byte below 0x80 is only peeked, so with running status it is left for channelEvent to
        // read as data. After 90 3C 40, the bytes 00 3E 40 are a second note-on at the same tick.
        if (status >= 0x80) {
            readByte(c, status);
        } else {
            if (!running) return r.fail(track, at, "data byte " + hexByte(status) + " with no running status in force");
            status = running;
        }
        if (status < 0xF0) {
            // Running status is set only here, and no branch below resets it.
            running = status;
            if (!channelEvent(r, c, track, tick, status, out)) return false;
            continue;
        }
        // Sysex and meta events are decoded straight into the list's last slot.
        MidiEvent& e = out.events.emplace_back();
        e.tick = tick;
        e.status = status;
        if (status == 0xF0 || status == 0xF7) {
            if (!payload(r, c, track, e.data, "sysex event")) return false;
        } else if (status == 0xFF) {
            size_t typeAt = c.fileOffset();
            if (!readByte(c, e.metaType)) return r.fail(track, typeAt, "truncated meta event");
            if (!payload(r, c, track, e.data, "meta event")) return false;
        } else {
            // Any other system status (0xF1 to 0xFE) is refused as a track event.
            return r.fail(track, at, "unexpected status byte " + hexByte(status));
        }
        // Reading stops at the end of track. Any bytes left in the chunk are not decoded and are
        // recorded as a repair.
        if (e.isMeta(META_END_OF_TRACK)) {
            ended = true;
            if (!c.atEnd() && !r.repair(track, c.fileOffset(),
                                        std::to_string(c.remaining()) + " bytes after the end of track ignored"))
                return false;
            break;
        }
    }
    // A track that runs out without an end of track gets one at the last tick reached: after
    // deltas summing to 480, at tick 480.
    if (!ended) {
        if (!r.repair(track, c.fileOffset(), "missing end of track added")) return false;
        MidiEvent end;
        end.tick = tick;
        end.status = 0xFF;
        end.metaType = META_END_OF_TRACK;
        out.events.push_back(end);
    }
    return true;
}

bool readChunks(Reader& r, ByteCursor& c, unsigned declaredTracks, MidiFile& out)
{
    unsigned tracks = 0;
    while (!c.atEnd()) {
        // Tracks are numbered from 1 in the order met. Unknown chunks use number 0, which names no
        // track in messages.
        size_t at = c.fileOffset();
        std::span<const uint8_t> id;
        uint32_t length = 0;
        // Fewer than 8 bytes cannot hold a chunk header.
        if (c.remaining() < 8) {
            if (!r.repair(0, at, std::to_string(c.remaining()) + " stray bytes at the end ignored")) return false;
            break;
        }
        readSpan(c, 4, id);
        readBigEndian(c, 4, length);
        bool isTrack = std::string_view(reinterpret_cast<const char*>(id.data()), 4) == "MTrk";
        // MTrk is accepted as is. Any other id must be four printable ASCII bytes, or the read
        // fails.
        if (!isTrack && !printableId(id)) return r.fail(0, at, "bad chunk header (not a chunk name)");
        int trackNumber = isTrack ? int(tracks + 1) : 0;
        size_t take = length;
        bool shortened = false;
        if (length > c.remaining()) {
            if (!r.repair(trackNumber, at,
                          "chunk length " + std::to_string(length) + " overstates the data; read the " +
                              std::to_string(c.remaining()) + " bytes there are"))
                return false;
            take = c.remaining();
            shortened = true;
        }
        // The chunk's cursor keeps the file offset of its first byte, so messages inside a track
        // name file offsets.
        ByteCursor chunk{c.bytes.subspan(c.pos, take), 0, c.fileOffset()};
        c.pos += take;
        MidiChunk ch;
        std::copy(id.begin(), id.end(), ch.id.begin());
        ch.isTrack = isTrack;
        if (isTrack) {
            ++tracks;
            size_t repairsBefore = r.result.repairs.size();
            if (!readTrack(r, chunk, trackNumber, ch.track)) return false;
            ch.track.raw.assign(chunk.bytes.begin(), chunk.bytes.end());
            // raw always gets the chunk's bytes, but it may be written back unchanged only when
            // the whole declared length was there and readTrack added no repair.
            ch.track.rawValid = !shortened && r.result.repairs.size() == repairsBefore;
        } else {
            ch.data.assign(chunk.bytes.begin(), chunk.bytes.end());
        }
        out.chunks.push_back(std::move(ch));
    }
    if (tracks != declaredTracks &&
        !r.repair(0, c.fileOffset(),
                  "the header declares " + std::to_string(declaredTracks) + " tracks, the file holds " +
                      std::to_string(tracks)))
        return false;
    // A file with no track chunk is refused even when the header declared none.
    if (tracks == 0) return r.fail(0, c.fileOffset(), "the file holds no track");
    return true;
}

}  // namespace

size_t MidiFile::trackCount() const
{
    size_t n = 0;
    // Counted by walking every chunk on each call.
    for (const auto& ch : chunks) n += ch.isTrack;
    return n;
}

MidiTrack& MidiFile::track(size_t n)
{
    for (auto& ch : chunks)
        if (ch.isTrack && n-- == 0) return ch.track;
    return chunks.at(chunks.size()).track;  // out of range: throws
}

const MidiTrack& MidiFile::track(size_t n) const { return const_cast<MidiFile*>(this)->track(n); }

ReadResult readMidi(std::span<const uint8_t> bytes, MidiFile& out, bool strict)
{
    Reader r{strict, {}};
    out = MidiFile{};
    ByteCursor c{bytes, 0, 0};
    std::span<const uint8_t> id;
    uint32_t length = 0, format = 0, tracks = 0, division = 0;
    // readSpan fails on fewer than 4 bytes, so the id is compared only when 4 bytes are there.
    if (!readSpan(c, 4, id) || std::string_view(reinterpret_cast<const char*>(id.data()), 4) != "MThd") {
        r.fail(0, 0, "not a Standard MIDI File (no MThd header)");
        return r.result;
    }
    // The checks run in order and stop at the first failure. The declared header length must be at
    // least 6 and within the file before the three fields are read.
    if (!readBigEndian(c, 4, length) || length < 6 || length > c.remaining() ||
        !readBigEndian(c, 2, format) || !readBigEndian(c, 2, tracks) || !readBigEndian(c, 2, division)) {
        r.fail(0, 4, "truncated or malformed header");
        return r.result;
    }
    std::span<const uint8_t> extra;
    // This read always succeeds, because length was checked against the bytes remaining.
    readSpan(c, length - 6, extra);
    if (format > 2) {
        r.fail(0, 8, "unknown file format " + std::to_string(format));
        return r.result;
    }
    // With bit 15 set the division is SMPTE and is accepted as is. Otherwise zero ticks per
    // quarter is refused.
    if ((division & 0x8000) == 0 && division == 0) {
        r.fail(0, 12, "division of 0 ticks per quarter note");
        return r.result;
    }
    out.format = uint16_t(format);
    out.division = uint16_t(division);
    out.headerExtra.assign(extra.begin(), extra.end());
    if (!readChunks(r, c, tracks, out)) return r.result;
    // readChunks already refused a file with no track, so here this means more than one track.
    if (out.format == 0 && out.trackCount() != 1 &&
        !r.repair(0, 8, "format 0 with " + std::to_string(out.trackCount()) + " tracks, read as format 1")) {
        return r.result;
    }
    if (out.format == 0 && out.trackCount() != 1) out.format = 1;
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
        // Strict, so any fault that would need a repair makes the read back fail. The cursor's
        // origin is 0, so offsets in messages count from the track's first byte.
        Reader r{true, {}};
        MidiTrack back;
        if (!readTrack(r, ByteCursor{ch.track.raw, 0, 0}, trackNumber, back)) return r.result.error;
        // raw and rawValid are left as they were, so the track can still be written back byte for
        // byte.
        ch.track.events = std::move(back.events);
        ch.track.eventsInRaw = false;
    }
    return std::nullopt;
}
