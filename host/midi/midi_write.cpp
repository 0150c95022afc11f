/*
 * Writes a MidiFile back out in one of two ways: writeMidi builds one contiguous byte vector, and
 * midiPieces builds a list of spans to gather from. Both emit the 14-byte MThd header and
 * headerExtra, then each chunk as its four-letter id, a four-byte big-endian length and its data.
 * A track with rawValid contributes its stored bytes unchanged, and any other track is encoded
 * from its events through TrackEncoder. encodedSize predicts each encoded length so that room is
 * reserved once before writing.
 */
#include <algorithm>
#include <cstring>

#include "midi/midi_file.h"
#include "midi/event_encoder.h"

namespace {

// Appends the low `width` bytes of v, most significant first: v = 0x0102 with width 2 gives 01 02,
// and higher bytes are dropped.
void putBigEndian(std::vector<uint8_t>& out, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Seven bits per byte: 127 takes 1 byte, 128 takes 2, 0x3FFF takes 2, and anything at or above
// 0x200000 counts as 4.
size_t vlqBytes(uint64_t v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : 4; }

// The bytes a track's events encode to, so that the room is made once; an
// event the encoder refuses counts as its most.
size_t encodedSize(const std::vector<MidiEvent>& events)
{
    size_t size = 0;
    uint64_t previous = 0;
    uint8_t running = 0;
    for (const MidiEvent& e : events) {
        // A tick earlier than the previous one counts as a four-byte delta.
        size += e.tick >= previous ? vlqBytes(e.tick - previous) : 4;
        previous = e.tick;
        if (e.status >= 0x80 && e.status < 0xF0) {
            // A status equal to the running one is left out: two note-ons 0x90 with two data
            // bytes, at ticks 0 and 10, count 1+1+2 and then 1+0+2.
            size += (e.status != running) + e.data.size();
            running = e.status;
        } else {
            // Sysex and meta cancel running status. A meta event adds its type byte (the status ==
            // 0xFF term), so a three-byte tempo counts 1+1+1+3 after its delta.
            running = 0;
            size += 1 + (e.status == 0xFF) + vlqBytes(e.data.size()) + e.data.size();
        }
    }
    return size;
}

// Encodes with room made ahead for `room` bytes; `out` holds the bytes
// written also when an event is refused.
std::optional<std::string> encodeWithRoom(const std::vector<MidiEvent>& events, size_t room, std::vector<uint8_t>& out)
{
    TrackEncoder encoder(out, room);
    for (const MidiEvent& e : events)
        if (!encoder.put(e.tick, e)) {
            // finish runs on the refused path too, before the error is read.
            encoder.finish();
            return encoder.error();
        }
    encoder.finish();
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encodeTrack(const std::vector<MidiEvent>& events, std::vector<uint8_t>& out)
{
    // The room given to the encoder is the size encodedSize predicts for these same events.
    return encodeWithRoom(events, encodedSize(events), out);
}

std::optional<std::string> writeMidi(const MidiFile& file, std::vector<uint8_t>& out)
{
    out.clear();
    if (file.trackCount() > 0xFFFF) return "more than 65535 tracks: the header cannot count them";
    // Every chunk's size first: the file is written into room made once.
    std::vector<size_t> chunkSizes;
    chunkSizes.reserve(file.chunks.size());
    // 14 covers the MThd id, its four-byte length and the three two-byte fields. Each chunk then
    // adds its 8 header bytes, its data and TrackEncoder::SLACK.
    size_t expected = 14 + file.headerExtra.size();
    for (const MidiChunk& ch : file.chunks) {
        chunkSizes.push_back(!ch.isTrack           ? ch.data.size()
                             : ch.track.rawValid ? ch.track.raw.size()
                                                 : encodedSize(ch.track.events));
        expected += 8 + chunkSizes.back() + TrackEncoder::SLACK;
    }
    out.reserve(expected);
    for (char c : {'M', 'T', 'h', 'd'}) out.push_back(uint8_t(c));
    putBigEndian(out, uint32_t(6 + file.headerExtra.size()), 4);
    putBigEndian(out, file.format, 2);
    // trackCount counts only MTrk chunks, so unknown chunks are written but not counted.
    putBigEndian(out, uint32_t(file.trackCount()), 2);
    putBigEndian(out, file.division, 2);
    out.insert(out.end(), file.headerExtra.begin(), file.headerExtra.end());
    size_t trackNumber = 0;
    for (size_t c = 0; c < file.chunks.size(); ++c) {
        const MidiChunk& ch = file.chunks[c];
        out.insert(out.end(), ch.id.begin(), ch.id.end());
        size_t lengthAt = out.size();
        // The length is patched in after the data because an encoded track's size is known only
        // once written. A length of 300 (0x12C) is stored as 00 00 01 2C.
        putBigEndian(out, 0, 4);  // the length, once the data is there
        if (ch.isTrack) {
            ++trackNumber;
            if (!ch.track.rawValid) {
                if (auto error = encodeWithRoom(ch.track.events, chunkSizes[c], out))
                    return "track " + std::to_string(trackNumber) + ": " + *error;
            } else {
                out.insert(out.end(), ch.track.raw.begin(), ch.track.raw.end());
            }
        } else {
            out.insert(out.end(), ch.data.begin(), ch.data.end());
        }
        size_t length = out.size() - lengthAt - 4;
        if (length > 0xFFFFFFFFu) return "a chunk longer than 4 GiB";
        for (int i = 0; i < 4; ++i) out[lengthAt + size_t(i)] = uint8_t(length >> (8 * (3 - i)));
    }
    return std::nullopt;
}

std::optional<std::string> midiPieces(const MidiFile& file, MidiPieces& out)
{
    out = MidiPieces{};
    if (file.trackCount() > 0xFFFF) return "more than 65535 tracks: the header cannot count them";
    // The heads are written into room made once, so that the pieces can point into it.
    out.heads.reserve(14 + 8 * file.chunks.size());
    out.parts.reserve(2 + 2 * file.chunks.size());
    auto head = [&](size_t from) {
        out.parts.emplace_back(out.heads.data() + from, out.heads.size() - from);
        out.size += out.parts.back().size();
    };
    auto data = [&](std::span<const uint8_t> bytes) {
        if (bytes.empty()) return;
        out.parts.push_back(bytes);
        out.size += bytes.size();
    };
    for (char c : {'M', 'T', 'h', 'd'}) out.heads.push_back(uint8_t(c));
    putBigEndian(out.heads, uint32_t(6 + file.headerExtra.size()), 4);
    putBigEndian(out.heads, file.format, 2);
    putBigEndian(out.heads, uint32_t(file.trackCount()), 2);
    putBigEndian(out.heads, file.division, 2);
    head(0);
    data(file.headerExtra);
    size_t trackNumber = 0;
    for (const MidiChunk& ch : file.chunks) {
        std::span<const uint8_t> bytes = ch.data;
        if (ch.isTrack) {
            ++trackNumber;
            if (ch.track.rawValid) {
                bytes = ch.track.raw;
            } else {
                // Each encoded track has its own inner vector. Growing the outer vector moves the
                // inner vectors, and their buffers, which the spans point into, stay where they
                // are.
                std::vector<uint8_t>& encoded = out.encoded.emplace_back();
                if (auto error = encodeTrack(ch.track.events, encoded))
                    return "track " + std::to_string(trackNumber) + ": " + *error;
                bytes = encoded;
            }
        }
        // The chunk length field holds 32 bits.
        if (bytes.size() > 0xFFFFFFFFu) return "a chunk longer than 4 GiB";
        size_t from = out.heads.size();
        out.heads.insert(out.heads.end(), ch.id.begin(), ch.id.end());
        putBigEndian(out.heads, uint32_t(bytes.size()), 4);
        head(from);
        data(bytes);
    }
    return std::nullopt;
}

MidiChunk trackChunk(std::vector<MidiEvent> events)
{
    MidiChunk chunk;
    chunk.id = {'M', 'T', 'r', 'k'};
    chunk.isTrack = true;
    // replaceEvents leaves rawValid false, so both writers encode this track from its events.
    replaceEvents(chunk.track, std::move(events));
    return chunk;
}
