/*
 * Turns a MidiFile back into the bytes of a standard MIDI file. writeMidi writes the MThd header
 * (length 6 plus any extra header bytes, then format, track count and division) and then each
 * chunk as its id, a 32-bit big-endian length and its data. A track chunk reuses its stored raw
 * bytes while rawValid holds; otherwise encodeTrack rebuilds them from its events into one scratch
 * buffer. Errors come back as a message and nullopt means success; after an error `out` holds only
 * the part already written.
 */
#include "midi_file.h"

namespace {

// Writes v as a variable-length quantity: 7-bit groups, most significant first, every byte but the
// last with its top bit set. For example, 200 splits into groups 0x48 and 0x01 and is written as
// 0x81 0x48. At most four groups are written, so callers check against MAX_VLQ first.
void putVlq(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n-- > 0) out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

// Writes the low `width` bytes of v, highest first; for example, width 2 and 480 give 0x01 0xE0.
void putBigEndian(std::vector<uint8_t>& out, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// The largest value that four 7-bit groups can hold (28 bits).
constexpr uint32_t MAX_VLQ = 0x0FFFFFFF;

}  // namespace

// Appends each event as a delta time from the previous event and its bytes. Events must be in tick
// order; equal ticks give a delta of 0.
std::optional<std::string> encodeTrack(const std::vector<MidiEvent>& events, std::vector<uint8_t>& out)
{
    uint64_t previous = 0;
    uint8_t running = 0;
    for (const MidiEvent& e : events) {
        if (e.tick < previous) return "event times run backwards at tick " + std::to_string(e.tick);
        uint64_t delta = e.tick - previous;
        if (delta > MAX_VLQ) return "a gap of " + std::to_string(delta) + " ticks does not fit a delta time";
        if (e.data.size() > MAX_VLQ) return "an event of " + std::to_string(e.data.size()) + " bytes is too long";
        previous = e.tick;
        putVlq(out, uint32_t(delta));
        // Channel messages (0x80-0xEF) repeat their status byte only when it differs from the last
        // channel status, and their data bytes are masked to 7 bits.
        if (e.status >= 0x80 && e.status < 0xF0) {
            // Running status only from one channel event to the next.
            if (e.status != running) out.push_back(e.status);
            running = e.status;
            for (uint8_t b : e.data) out.push_back(b & 0x7F);
            continue;
        }
        // Any other event ends running status, so the next channel message writes its status byte
        // again.
        running = 0;
        out.push_back(e.status);
        // Meta events add their type byte. Every non-channel event then takes a VLQ length and its
        // data unchanged.
        if (e.status == 0xFF) out.push_back(e.metaType);
        putVlq(out, uint32_t(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return std::nullopt;
}

std::optional<std::string> writeMidi(const MidiFile& file, std::vector<uint8_t>& out)
{
    out.clear();
    for (char c : {'M', 'T', 'h', 'd'}) out.push_back(uint8_t(c));
    putBigEndian(out, uint32_t(6 + file.headerExtra.size()), 4);
    putBigEndian(out, file.format, 2);
    // The header's count comes from trackCount(), while the loop below also writes chunks that are
    // not tracks.
    putBigEndian(out, uint32_t(file.trackCount()), 2);
    putBigEndian(out, file.division, 2);
    out.insert(out.end(), file.headerExtra.begin(), file.headerExtra.end());
    std::vector<uint8_t> body;
    // Counts only track chunks, from 1, for error messages.
    size_t trackNumber = 0;
    for (const MidiChunk& ch : file.chunks) {
        // Chunks that are not tracks are written as their stored data.
        const std::vector<uint8_t>* data = &ch.data;
        if (ch.isTrack) {
            ++trackNumber;
            data = &ch.track.raw;
            if (!ch.track.rawValid) {
                // Cleared because encodeTrack appends and the buffer is shared by every track.
                body.clear();
                if (auto error = encodeTrack(ch.track.events, body))
                    return "track " + std::to_string(trackNumber) + ": " + *error;
                data = &body;
            }
        }
        // The chunk length field holds only 32 bits.
        if (data->size() > 0xFFFFFFFFu) return "a chunk longer than 4 GiB";
        out.insert(out.end(), ch.id.begin(), ch.id.end());
        putBigEndian(out, uint32_t(data->size()), 4);
        out.insert(out.end(), data->begin(), data->end());
    }
    return std::nullopt;
}
